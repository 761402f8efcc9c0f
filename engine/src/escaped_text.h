// Names of programs and files reach the engine with their own bytes; wherever the engine writes
// one into a text made of lines (the warning log, the journal, the alert mail, the question the
// dialog shows), it writes it escaped, so that a name is always one line and says only itself.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Control bytes written as escapes (a backslash doubled, CR as \r, LF as \n, TAB as \t, others
// as \xHH), so that a name can never start a line of its own in the log or the mail. Every
// other byte is kept.
std::string escapeLogText(std::string_view text);

// escapeLogText(text) when it has at most `limit` bytes; otherwise as much of it as fits in
// `limit` - 3 bytes, cut between whole escapes and whole UTF-8 characters, followed by "...".
// `limit` is at least 3.
std::string escapeLogTextWithin(std::string_view text, size_t limit);

}  // namespace engine
