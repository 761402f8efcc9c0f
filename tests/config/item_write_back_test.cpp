/*
 * Tests writeBackItems, which puts each item under [protection] as key=value. A key already there,
 * matched without regard to case, keeps its own text and gets the new value. A key not there yet
 * goes after the section's last entry. Comment lines and other sections are left as they were.
 */
#include "config/item_write_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/profile_file.h"
#include "temp_dir.h"

namespace config {
namespace {

class ItemWriteBackTest : public testing::Test {
  protected:
    TempDir dir_;
    std::string ini_ = dir_.file("Corvantis.ini");
};

TEST_F(ItemWriteBackTest, WritesEveryItemUnderItsKeyAndKeepsTheRest) {
    writeWholeFile(ini_,
                   "[Advanced]\nDataAlert=YES\n\n[protection]\n/home/a/*=vi:\n;/NEW/*=OLD:\n"
                   "/KEEP/*=CAT:\n\n[VI]\nProcPath=/usr/bin/vi\n");
    const std::vector<ItemLine> items = {{"/HOME/A/*", "VI:LESS:"}, {"/NEW/*", "SYSTEM:"}};
    ASSERT_TRUE(writeBackItems(ini_, items));
    EXPECT_EQ(readWholeFile(ini_),
              "[Advanced]\nDataAlert=YES\n\n[protection]\n/home/a/*=VI:LESS:\n;/NEW/*=OLD:\n"
              "/KEEP/*=CAT:\n/NEW/*=SYSTEM:\n\n[VI]\nProcPath=/usr/bin/vi\n");
}

// The ini was never written, so a missing file starts empty and gets a fresh header. The fields
// are a 256-byte name and a 1000-byte value, counting the closing colon.
TEST_F(ItemWriteBackTest, FullLengthFieldsAndAnEmptyFile) {
    const std::string name(256, 'N');
    const std::string programs = std::string(999, 'P') + ":";
    const std::vector<ItemLine> items = {{name, programs}};
    ASSERT_TRUE(writeBackItems(ini_, items));
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n" + name + "=" + programs + "\n");
}

// An item whose key holds a line break or '=', is empty, or starts with ';' or '[' could not be
// read back as the same key, and neither could a value holding a CR. Such items are dropped, the
// others are still written, and the call still succeeds.
TEST_F(ItemWriteBackTest, SkipsItemsThatCannotBeKeysOrValues) {
    const std::vector<ItemLine> items = {
        {"/OK/*", "VI:"},        {"/EVIL\n[Advanced]\nDataAlert", "NO"},
        {"/A=B/*", "VI:"},       {"", "VI:"},
        {";/COMMENT/*", "VI:"},  {"[SECTION]", "VI:"},
        {"/VALUE/*", "VI:\rX:"}, {"/LAST/*", "CAT:"}};
    ASSERT_TRUE(writeBackItems(ini_, items));
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n/OK/*=VI:\n/LAST/*=CAT:\n");
}

TEST_F(ItemWriteBackTest, FailsWhenTheFileCannotBeWritten) {
    const std::vector<ItemLine> items = {{"/A/*", "VI:"}};
    // The folder "missing" does not exist, so the write fails and the call returns false.
    EXPECT_FALSE(writeBackItems(dir_.file("missing/Corvantis.ini"), items));
}

}  // namespace
}  // namespace config
