#include "smtp/secret_mask.h"

#include <algorithm>

#include "mime/base64_coder.h"

namespace mail {
namespace {

// A password this short as typed would blot out ordinary words of a reply; its base64 form is
// always long enough to be looked for.
constexpr size_t kShortestTypedForm = 4;

std::string base64(std::string_view text) {
    CBase64Coder coder;
    coder.Encode(text.data(), text.size());
    return std::string(coder.EncodedData(), coder.EncodedLength());
}

}  // namespace

SecretMask::SecretMask(std::string_view password, std::string_view loginName) {
    if (password.empty())
        return;
    forms_.push_back(base64(password));
    if (!loginName.empty()) {
        // "\0login\0password", the one line of AUTH PLAIN.
        std::string combined(1, '\0');
        combined.append(loginName).append(1, '\0').append(password);
        forms_.push_back(base64(combined));
    }
    if (password.size() >= kShortestTypedForm)
        forms_.emplace_back(password);
    std::sort(forms_.begin(), forms_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretMask::apply(std::string text) const {
    if (forms_.empty())
        return text;
    // One pass, longest form first at each place, so that no form is found inside the mark
    // another one left or half inside a longer form.
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        auto match = std::find_if(forms_.begin(), forms_.end(), [&](const std::string& form) {
            return rest.substr(0, form.size()) == form;
        });
        if (match == forms_.end()) {
            out += rest.front();
            rest.remove_prefix(1);
        } else {
            out += "(password)";
            rest.remove_prefix(match->size());
        }
    }
    return out;
}

}  // namespace mail
