// The rows of the editor's permitted-program list: the entry (a program's file name, or its
// full path), path and description, in the order shown. The editor's second step keeps its
// list here and shows it row for row. Row entries compare exactly (case counts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

struct PermitRow {
    std::string name;         // column 0: the entry: a file name, or a full path
    std::string path;         // column 1: its full path
    std::string description;  // column 2
};

class PermitRows {
  public:
    // A program chosen in the file dialog: the first row of that name gets the path; without
    // one a row is added at the end with an empty description.
    void AddProgramFile(std::string_view name, std::string_view path);
    // The first row of that name gets the path and the description; without one a row is added
    // at the end.
    void AddOrUpdatePermitRow(std::string_view name, std::string_view path,
                              std::string_view description);
    // Removes every row of that name.
    void RemovePermitRows(std::string_view name);
    // Removes every row whose entry permits the program at `programPath` (EntryNamesProgram).
    void RemoveRowsPermitting(std::string_view programPath);
    // True when a row's entry permits the program at `programPath`.
    bool Permits(std::string_view programPath) const;
    // Removes the row at `index`; nothing happens for an index past the end.
    void DeleteRow(size_t index);
    // Adds a row at the end.
    void AppendRow(PermitRow row);

    const std::vector<PermitRow>& rows() const { return rows_; }

  private:
    PermitRow* find(std::string_view name);
    std::vector<PermitRow> rows_;
};

}  // namespace panel
