// The folder browser of the protected-item editor and the warning-alarm page.
#pragma once

#include <QString>

namespace panel {

inline constexpr char kBrowseTitle[] = "Please select a folder as a protected item";
inline constexpr char kBrowseCaption[] = "Add a protected item";

struct BrowseResult {
    bool chosen = false;
    QString path;  // the chosen folder, ending with '/'; empty when not chosen
};

// Opens a modal folder browser (folders only, with an edit box for the path) captioned
// "Add a protected item" under the title text above, starting at `initial` (the home folder
// when empty). Cancelling gives not chosen.
BrowseResult BrowseForFolder(const QString& initial);

}  // namespace panel
