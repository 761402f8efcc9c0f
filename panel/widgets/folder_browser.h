// The folder browser of the protected-item editor and the warning-alarm page.
#pragma once

#include <QString>

namespace panel {

inline constexpr char kBrowseTitle[] = "Please select a folder as a protected item";
inline constexpr char kBrowseCaption[] = "Add a protected item";
inline constexpr char kLogBrowseTitle[] = "Please select the folder for the warning messages";
inline constexpr char kLogBrowseCaption[] = "Save warning messages to";

// What the browser is asked for: its caption and the title text above the folders.
struct FolderQuestion {
    const char* caption;
    const char* title;
};
// A folder to protect (the item editor and the first-run guidance).
inline constexpr FolderQuestion kItemFolderQuestion{kBrowseCaption, kBrowseTitle};
// The folder of the warning logs (the warning-alarm page).
inline constexpr FolderQuestion kLogFolderQuestion{kLogBrowseCaption, kLogBrowseTitle};

struct BrowseResult {
    bool chosen = false;
    QString path;  // the chosen folder, ending with '/'; empty when not chosen
};

// Opens a modal folder browser (folders only, with an edit box for the path) with the caption and
// the title text of `question`, starting at `initial` (the home folder when empty). Cancelling
// gives not chosen.
BrowseResult BrowseForFolder(const QString& initial, const FolderQuestion& question);

}  // namespace panel
