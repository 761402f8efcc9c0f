/*
 * Checks that tableLines reads a table from the driver only within fixed limits. A record whose
 * name or programs length exceeds its maximum is skipped, and so is the empty-name record. Bytes
 * past a record's length are ignored, and a Count beyond VESTRAL_ITEMS_MAX is capped rather than
 * followed.
 */
#include "service/table_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "item_tables.h"

namespace service {
namespace {

// The table comes from the driver: its count and lengths are not trusted.
TEST(TableLinesTest, TakesRecordsWithinTheirLimitsAndReadsNoFurther) {
    auto table = makeItemTable({{"/OK/*", "VI:"},
                                {"/LONG/*", "VI:"},
                                {"/LONGER/*", "VI:"},
                                {"", "VI:"},
                                {std::string(VESTRAL_ITEM_NAME_MAX, 'N'), "CAT:"}});
    // Of the five records only the first and last survive: one length too large each for records 1
    // and 2, and an empty name for record 3.
    table->Items[1].NameLength = VESTRAL_ITEM_NAME_MAX + 1;
    table->Items[2].ProgramsLength = 0xFFFFFFFFu;
    auto lines = tableLines(*table);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "/OK/*");
    EXPECT_EQ(lines[0].programs, "VI:");
    EXPECT_EQ(lines[1].name, std::string(VESTRAL_ITEM_NAME_MAX, 'N'));
    EXPECT_EQ(lines[1].programs, "CAT:");

    // Bytes after each length are not part of the line.
    std::memset(table->Items[0].Name + 5, 'Q', 10);
    EXPECT_EQ(tableLines(*table)[0].name, "/OK/*");

    ItemStrings full;
    for (uint32_t i = 0; i < VESTRAL_ITEMS_MAX; ++i)
        full.push_back({"/I" + std::to_string(i), "X:"});
    auto fullTable = makeItemTable(full);
    // A full table with an impossible Count yields exactly VESTRAL_ITEMS_MAX lines, the last being
    // index VESTRAL_ITEMS_MAX - 1.
    fullTable->Count = 0xFFFFFFFFu;
    auto all = tableLines(*fullTable);
    ASSERT_EQ(all.size(), size_t{VESTRAL_ITEMS_MAX});
    EXPECT_EQ(all.back().name, "/I999");
}

}  // namespace
}  // namespace service
