// Message ids (the Message-ID header): a random left part and this computer's name.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// "<32 hex digits>@<domain>" without angle brackets. The left part is 128 bits from the kernel's
// random generator, so ids of different mails never meet and tell nothing about this computer
// beyond its name. `domain` is used when it is a host name (letters, digits, '-' and '.') or an
// address literal ("[192.0.2.7]"), else "localhost.invalid". Empty when no random bytes can be
// had: the mail then goes without an id rather than with a guessable one.
std::string NewMessageId(std::string_view domain);

}  // namespace mail
