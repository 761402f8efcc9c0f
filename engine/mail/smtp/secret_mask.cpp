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

SecretMask::SecretMask(std::string_view password) {
    if (password.empty())
        return;
    forms_.push_back(base64(password));
    if (password.size() >= kShortestTypedForm)
        forms_.emplace_back(password);
    std::sort(forms_.begin(), forms_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretMask::apply(std::string text) const {
    static constexpr std::string_view kMark = "(password)";
    for (const std::string& form : forms_) {
        for (size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + kMark.size())) {
            text.replace(at, form.size(), kMark);
        }
    }
    return text;
}

}  // namespace mail
