// The in-memory item list: finding, adding and removing items and programs.
#include "panel/protected_items.h"

#include <gtest/gtest.h>

namespace {

TEST(ProtectedItems, FindTrimsTheTextIgnoresCaseAndTakesTheFirstMatch) {
    panel::ProtectedItems items;
    auto* first = items.AddProtectedItem("/DOCS/*");
    items.AddProtectedItem("/DOCS/*");
    EXPECT_EQ(items.FindProtectedItem("  /docs/*" + std::string(290, ' ')), first);
    EXPECT_EQ(items.FindProtectedItem("/DOCS"), nullptr);
    // Only ASCII letters change case; other bytes compare as they are.
    auto* accented = items.AddProtectedItem("/\xC3\xA9T\xC3\xA9/*");
    // Only "T" differs in case between the added name and the query; the two-byte sequences are
    // identical on both sides, so this match rests on ASCII case folding alone.
    EXPECT_EQ(items.FindProtectedItem("/\xC3\xA9t\xC3\xA9/*"), accented);
}

TEST(ProtectedItems, ProgramsGoToTheChosenListAndLeaveWithTheirItem) {
    panel::ProtectedItems items;
    auto* item = items.AddProtectedItem("/A/*");
    auto* one = items.AddPermittedProgram(item, "ONE", "/bin/one", "first", true);
    items.AddPermittedProgram(item, "TWO", "/bin/two", "", true);
    // The last argument chooses the list: true appends to permitted in call order, false to other.
    items.AddPermittedProgram(item, "OTHER", "", "", false);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->path, "/bin/one");
    EXPECT_EQ(item->permitted.size(), 2u);
    EXPECT_EQ(item->permitted.back().name, "TWO");
    EXPECT_EQ(item->other.size(), 1u);
    // Without an item nothing is added and the call returns null.
    EXPECT_EQ(items.AddPermittedProgram(nullptr, "X", "", "", true), nullptr);

    panel::ProtectedItemNode stranger;
    EXPECT_EQ(items.RemoveProtectedItem(nullptr), -1);
    // Null, and a node that was never added to this list, both give -1 and change nothing.
    EXPECT_EQ(items.RemoveProtectedItem(&stranger), -1);
    auto* kept = items.AddProtectedItem("/B/*");
    items.currentItem = kept;
    // Removing succeeds with 0; currentItem is cleared only when it is the node removed, as the
    // last two checks show.
    EXPECT_EQ(items.RemoveProtectedItem(item), 0);
    EXPECT_EQ(items.currentItem, kept);  // another item's removal leaves it
    EXPECT_EQ(items.itemList().size(), 1u);
    EXPECT_EQ(items.RemoveProtectedItem(kept), 0);
    EXPECT_EQ(items.currentItem, nullptr);
}

}  // namespace
