// The editor's Finish and its permitted-program rows, without windows.
#include "panel/item_editor.h"

#include <gtest/gtest.h>

#include "item_file_fixture.h"

namespace {

using itemtest::ItemFile;
using itemtest::ItemView;
using itemtest::view;
using panel::FinishResult;

TEST(StoreEditedItem, ChecksTheNameAsEntered) {
    struct Case {
        const char* name;
        FinishResult result;
        const char* stored;  // the new item's name when stored
    };
    const Case cases[] = {
        {"", FinishResult::BlankName, nullptr},
        {"\t/docs/*", FinishResult::BlankName, nullptr},  // begins with a control character
        {"   ", FinishResult::Stored, ""},                // blanks pass and leave an empty name
        {"X.EXE", FinishResult::ExecutableName, nullptr},
        {"/bin/tool.Dll", FinishResult::ExecutableName, nullptr},
        {"  a.bat", FinishResult::ExecutableName, nullptr},  // looked at before trimming
        {"a.bat  ", FinishResult::Stored, "a.bat"},
        {".EXE", FinishResult::Stored, ".EXE"},  // four characters are not an executable's name
        {"  /home/u/docs/*.txt ", FinishResult::Stored, "/home/u/docs/*.txt"},  // case kept
    };
    for (const Case& c : cases) {
        panel::ProtectedItems items;
        EXPECT_EQ(panel::StoreEditedItem(items, c.name, {}), c.result) << '"' << c.name << '"';
        if (c.stored) {
            ASSERT_EQ(items.itemList().size(), 1u) << c.name;
            EXPECT_EQ(items.itemList().front().name, c.stored);
        } else {
            EXPECT_TRUE(items.itemList().empty()) << c.name;
            EXPECT_NE(panel::FinishMessage(c.result), nullptr);
        }
    }
    EXPECT_STREQ(panel::FinishMessage(FinishResult::BlankName),
                 "Protected item name can not be blank!");
    EXPECT_STREQ(panel::FinishMessage(FinishResult::ExecutableName),
                 "Please use trojan defend sheet to protect executable file(s)!");
    EXPECT_EQ(panel::FinishMessage(FinishResult::Stored), nullptr);
}

TEST(StoreEditedItem, ModifyMovesTheItemToTheEndWithTheListedPrograms) {
    panel::ProtectedItems items;
    auto* a = items.AddProtectedItem("/A/*");
    items.AddPermittedProgram(a, "OLD", "/bin/old", "", true);
    items.AddProtectedItem("/B/*");
    items.currentItem = a;
    const std::vector<panel::PermitRow> rows = {
        {"gedit", "/usr/bin/gedit", ""}, {"NAUTILUS", "/USR/BIN/NAUTILUS", "Windows explorer"}};
    EXPECT_EQ(panel::StoreEditedItem(items, "/a2/*", rows), FinishResult::Stored);
    // Program names and paths are stored as listed, not upper-cased.
    EXPECT_EQ(
        view(items),
        (std::vector<ItemView>{
            {"/B/*", {}},
            {"/a2/*", {"gedit|/usr/bin/gedit|", "NAUTILUS|/USR/BIN/NAUTILUS|Windows explorer"}}}));
    EXPECT_EQ(items.currentItem, nullptr);

    // A refused name leaves the item being modified as it was.
    items.currentItem = items.FindProtectedItem("/B/*");
    EXPECT_EQ(panel::StoreEditedItem(items, "", rows), FinishResult::BlankName);
    EXPECT_EQ(items.itemList().size(), 2u);
    EXPECT_EQ(items.itemList().front().name, "/B/*");
}

TEST_F(ItemFile, AnItemIsStoredOnlyWhenItsLineCanBeReadBack) {
    // 101 programs fit when their names are short, and come back from the file in order.
    std::vector<panel::PermitRow> rows;
    for (int i = 0; i < 101; ++i)
        rows.push_back({"P" + std::to_string(i), "/bin/p" + std::to_string(i), ""});
    ASSERT_EQ(panel::StoreEditedItem(items_, "/many/*", rows), FinishResult::Stored);
    ASSERT_TRUE(items_.SaveProtectedItems());
    EXPECT_EQ(items_.LoadProtectedItems(), 1);
    ASSERT_EQ(items_.itemList().front().permitted.size(), 101u);
    EXPECT_EQ(items_.itemList().front().permitted.back().name, "P100");

    // A line of 1024 characters would end the loading of the list: refused, nothing changes.
    items_.currentItem = items_.FindProtectedItem("/many/*");
    const std::string name1020 = "/" + std::string(1019, 'n');
    EXPECT_EQ(panel::StoreEditedItem(items_, name1020, {{"AB", "", ""}}), FinishResult::TooLong);
    EXPECT_STREQ(panel::FinishMessage(FinishResult::TooLong), panel::kItemTooLongMessage);
    EXPECT_EQ(items_.itemList().front().name, "/many/*");
    // One character less is stored, saved and read back whole.
    EXPECT_EQ(panel::StoreEditedItem(items_, name1020, {{"A", "", ""}}), FinishResult::Stored);
    ASSERT_TRUE(items_.SaveProtectedItems());
    EXPECT_EQ(items_.LoadProtectedItems(), 1);
    EXPECT_EQ(items_.itemList().front().name.size(), 1020u);
}

TEST(PermitRows, AddUpdateAndRemoveByExactName) {
    panel::PermitRows rows;
    rows.AddProgramFile("gedit", "/usr/bin/gedit");
    rows.AddProgramFile("GEDIT", "/opt/GEDIT");            // another case: another row
    rows.AddProgramFile("gedit", "/usr/local/bin/gedit");  // the same name: path in place
    rows.AddOrUpdatePermitRow("NAUTILUS", "/USR/BIN/NAUTILUS", "Windows explorer");
    rows.AddOrUpdatePermitRow("NAUTILUS", "/USR/BIN/NAUTILUS", "Windows explorer");
    rows.AppendRow({"NAUTILUS", "/home/u/NAUTILUS", ""});  // as a file dialog row of that name
    ASSERT_EQ(rows.rows().size(), 4u);
    EXPECT_EQ(rows.rows()[0].path, "/usr/local/bin/gedit");
    EXPECT_EQ(rows.rows()[0].description, "");
    EXPECT_EQ(rows.rows()[1].name, "GEDIT");
    EXPECT_EQ(rows.rows()[2].description, "Windows explorer");

    rows.RemovePermitRows("NAUTILUS");  // every row of the name
    rows.RemovePermitRows("Gedit");     // no row of exactly this name
    ASSERT_EQ(rows.rows().size(), 2u);
    rows.DeleteRow(5);
    rows.DeleteRow(0);
    ASSERT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(rows.rows()[0].name, "GEDIT");
}

TEST(IsPermittableProgram, RefusesNamesThatReadBackAsOtherPrograms) {
    EXPECT_TRUE(panel::IsPermittableProgram("gedit", "/usr/bin/gedit"));
    EXPECT_FALSE(panel::IsPermittableProgram("a:b", "/tmp/a:b"));
    EXPECT_FALSE(panel::IsPermittableProgram("tool", "/opt/a:b/tool"));  // the path is the entry
    EXPECT_FALSE(panel::IsPermittableProgram("tool", "/tmp/x\n/tool"));
    EXPECT_FALSE(panel::IsPermittableProgram("to\rol", "/tmp/to\rol"));
}

}  // namespace
