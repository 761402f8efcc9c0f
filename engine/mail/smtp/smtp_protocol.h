// Text rules of the SMTP dialogue that do not depend on a connection: where a server reply ends,
// its code, and which values may be placed into a command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii_text.h"

namespace mail {

// Upper bound of one reply (and of the stale bytes dropped before a command). A server that
// sends more without ending its reply is treated as broken.
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

// Length of the first complete reply at the start of `received`, up to and including the line
// feed of its last line, or std::string_view::npos while it is incomplete. The last line of a
// reply is the first line whose fourth character is not '-' ("250-a" continues, "250 b" and
// "250" end it), so a multi-line reply is taken whole.
size_t findReplyEnd(std::string_view received);

// The reply's text without the line end of its last line (LF, or CR LF).
std::string_view stripFinalLineEnd(std::string_view reply);

// The reply code: the three digits that begin the reply, when a blank, a hyphen or the end of
// the line follows them; -1 otherwise. A reply without a code answers nothing and is never
// taken for success.
int replyCode(std::string_view reply);

// What a server offers in its reply to EHLO (the keywords of the lines after the first, case
// ignored).
struct EhloExtensions {
    bool startTls = false;       // STARTTLS
    bool auth = false;           // AUTH (or the older AUTH=) with any mechanism
    bool authLogin = false;      // LOGIN among the AUTH mechanisms
    bool eightBitMime = false;   // 8BITMIME
    std::string authMechanisms;  // the mechanisms as offered, separated by blanks
};
EhloExtensions parseEhloReply(std::string_view reply);

// True when `value` can go into one command or header line: no CR, LF or NUL, which would end
// the line early and let the rest of the value pass as a command or header of its own.
bool fitsOneLine(std::string_view value);

using platform::equalsIgnoringCase;

}  // namespace mail
