// A temporary program directory for the item-list tests: Corvantis.ini is written and read
// there, and the list under test is loaded from it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "panel/protected_items.h"
#include "temp_dir.h"

namespace itemtest {

// An item as the tests spell it: its name and its programs as "NAME|PATH|DESCRIPTION".
struct ItemView {
    std::string name;
    std::vector<std::string> programs;
    bool operator==(const ItemView&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ItemView& item) {
    out << item.name << " [";
    for (const std::string& program : item.programs)
        out << program << "; ";
    return out << "]";
}

inline std::vector<ItemView> view(const panel::ProtectedItems& items) {
    std::vector<ItemView> result;
    for (const panel::ProtectedItemNode& item : items.itemList()) {
        ItemView v{item.name, {}};
        for (const panel::PermittedProgramNode& program : item.permitted)
            v.programs.push_back(program.name + "|" + program.path + "|" + program.description);
        result.push_back(std::move(v));
    }
    return result;
}

class ItemFile : public ::testing::Test {
  protected:
    void SetUp() override { setenv("CORVANTIS_PROGRAM_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { unsetenv("CORVANTIS_PROGRAM_DIR"); }

    std::string iniPath() const { return dir_.file("Corvantis.ini"); }
    void writeIni(const std::string& text) const { writeWholeFile(iniPath(), text); }
    std::string ini() const { return readWholeFile(iniPath()); }

    TempDir dir_;
    panel::ProtectedItems items_;
};

}  // namespace itemtest
