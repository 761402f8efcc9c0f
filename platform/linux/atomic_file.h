// Whole-file writes that readers never see half done. Internal to platform.
#pragma once

#include <string>

namespace platform::detail {

// Writes `content` under a temporary name beside `path`, mode `mode`, and moves it into place.
// With `exclusive`, fails (EEXIST) instead of replacing an existing file. On failure *error gets
// the errno value and nothing is left behind.
bool writeFileAtomically(const std::string& path, const std::string& content, bool exclusive,
                         int* error, unsigned mode = 0644);

}  // namespace platform::detail
