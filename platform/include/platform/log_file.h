// Appending lines to a text log that other programs may read between lines: the file is opened,
// written and closed for every append, and no handle stays open.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends `bytes` to the file at `path` in one write, creating it (mode 0640) when missing, and
// closes it. Only a regular file reached without a symbolic link as its last component is
// written; a FIFO or device never blocks the caller. True when the file was opened (a write that
// fails after that is not reported); false when it could not be opened.
bool appendToLogFile(const std::string& path, std::string_view bytes);

// Creates the folder (mode 0750). An existing folder or a failure is ignored.
void createLogFolder(const std::string& path);

}  // namespace platform
