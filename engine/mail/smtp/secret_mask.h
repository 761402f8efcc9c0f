// Blots a password out of text meant for people: the step trace, failure lines, logs. A server
// may echo what it was sent, so the password is looked for as typed, as the base64 line AUTH
// LOGIN sends it in, and (with the login name) as the base64 of the combined login and password
// that other mechanisms send.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail {

class SecretMask {
  public:
    SecretMask() = default;
    explicit SecretMask(std::string_view password, std::string_view loginName = {});

    // `text` with every occurrence of a form of the password replaced by "(password)".
    std::string apply(std::string text) const;

  private:
    std::vector<std::string> forms_;  // longest first
};

}  // namespace mail
