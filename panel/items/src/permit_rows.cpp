/*
 * Keeps an ordered list of permit rows keyed by program name, compared exactly. Adding a name that
 * already exists updates the first row with that name in place. Removal by program and Permits
 * instead match rows through EntryNamesProgram, so a row holding a bare name covers every program
 * file of that name.
 */
#include "panel/permit_rows.h"

#include <algorithm>

#include "panel/program_entry.h"

namespace panel {

PermitRow* PermitRows::find(std::string_view name) {
    for (PermitRow& row : rows_) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// An existing row keeps its description; a new row starts with an empty one.
void PermitRows::AddProgramFile(std::string_view name, std::string_view path) {
    if (PermitRow* row = find(name))
        row->path = std::string(path);
    else
        rows_.push_back(PermitRow{std::string(name), std::string(path), ""});
}

void PermitRows::AddOrUpdatePermitRow(std::string_view name, std::string_view path,
                                      std::string_view description) {
    if (PermitRow* row = find(name)) {
        row->path = std::string(path);
        row->description = std::string(description);
    } else {
        rows_.push_back(PermitRow{std::string(name), std::string(path), std::string(description)});
    }
}

void PermitRows::RemovePermitRows(std::string_view name) {
    // Every row with exactly this name goes, including duplicates added through AppendRow.
    std::erase_if(rows_, [&](const PermitRow& row) { return row.name == name; });
}

void PermitRows::RemoveRowsPermitting(std::string_view programPath) {
    std::erase_if(rows_,
                  [&](const PermitRow& row) { return EntryNamesProgram(row.name, programPath); });
}

bool PermitRows::Permits(std::string_view programPath) const {
    return std::any_of(rows_.begin(), rows_.end(), [&](const PermitRow& row) {
        return EntryNamesProgram(row.name, programPath);
    });
}

// An index past the end is ignored.
void PermitRows::DeleteRow(size_t index) {
    if (index < rows_.size())
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

void PermitRows::AppendRow(PermitRow row) {
    // Unlike the Add methods, this appends without looking for a row of the same name.
    rows_.push_back(std::move(row));
}

}  // namespace panel
