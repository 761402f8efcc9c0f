// The name of this computer, as it introduces itself to network peers.
#pragma once

#include <string>

namespace platform {

// The host name; "localhost" when it cannot be read or holds bytes other than printable ASCII
// (it goes into protocol lines as it stands).
std::string localHostName();

// The fully qualified domain name of this computer as the resolver gives it (the canonical name
// of the host name, else the host name itself when it is one): letters, digits, '-' and '.', at
// least one dot, not a "localhost" name. Empty when there is none. May take as long as a
// resolver query.
std::string fullyQualifiedHostName();

}  // namespace platform
