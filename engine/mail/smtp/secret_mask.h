// Blots a password out of text meant for people: the step trace, failure lines, logs. A server
// may echo what it was sent, so the password is looked for as typed and as the base64 line
// AUTH LOGIN sends it in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail {

class SecretMask {
  public:
    SecretMask() = default;
    explicit SecretMask(std::string_view password);

    // `text` with every occurrence of a form of the password replaced by "(password)".
    std::string apply(std::string text) const;

  private:
    std::vector<std::string> forms_;  // longest first, so no form is left half-replaced
};

}  // namespace mail
