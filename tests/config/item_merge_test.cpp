/*
 * Tests a three-way merge of colon-ended program lists: `base` is the value last agreed on, `file`
 * is what the ini holds now, and `driver` is what the driver reports. The driver's additions and
 * removals against `base` are applied to the file's own text, with names compared without regard
 * to case and the file's spelling kept. The second test runs the same merge across the
 * [protection] section of a file on disk.
 */
#include "config/item_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/item_write_back.h"
#include "temp_dir.h"

namespace config {
namespace {

TEST(ItemMerge, TheDriversChangesGoOntoTheFilesValue) {
    struct Case {
        const char* what;
        const char* base;
        const char* file;
        const char* driver;
        const char* merged;
    };
    const Case cases[] = {
        {"nothing changed", "VI:", "VI:", "VI:", "VI:"},
        {"the driver added one", "VI:", "VI:", "VI:FOLD:", "VI:FOLD:"},
        {"removed from the file after the driver added it", "VI:FOLD:", "VI:", "VI:FOLD:", "VI:"},
        {"the file edited, the driver added", "VI:", "vi:more:", "VI:FOLD:", "vi:more:FOLD:"},
        {"the file emptied, the driver added", "VI:", "", "VI:FOLD:", "FOLD:"},
        {"the file already holds the addition", "VI:", "fold:vi:", "VI:FOLD:", "fold:vi:"},
        {"the driver dropped one", "VI:LESS:", "vi:less:cat:", "VI:", "vi:cat:"},
        {"a program twice in the file", "VI:", "vi:VI:", "VI:", "vi:"},
        {"an unterminated last program", "VI:", "vi:less", "VI:FOLD:", "vi:less:FOLD:"},
        {"full paths", "/USR/BIN/VI:", "/usr/bin/vi:", "/USR/BIN/VI:/USR/BIN/FOLD:",
         "/usr/bin/vi:/USR/BIN/FOLD:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mergePrograms(c.base, c.file, c.driver), c.merged);
    }
}

// The write-back against the values last agreed on: what the file changed since stays changed,
// the driver's additions go in, and an item gone from the file stays gone.
TEST(ItemMerge, MergeBackWritesOnlyTheDriversChanges) {
    TempDir dir;
    const std::string ini = dir.file("Corvantis.ini");
    writeWholeFile(ini,
                   "[protection]\n/srv/*=vi:\n/doc/*=cat:\n/new/*=less:\n\n[VI]\nProcPath=x\n");
    const ItemValues agreed = {{"/SRV/*", "VI:FOLD:"}, {"/DOC/*", "CAT:"}, {"/GONE/*", "CAT:"}};
    const std::vector<ItemLine> driver = {{"/SRV/*", "VI:FOLD:"},
                                          {"/DOC/*", "CAT:HEAD:"},
                                          {"/GONE/*", "CAT:HEAD:"},
                                          {"/NEW/*", "LESS:HEAD:"}};
    ASSERT_TRUE(mergeBackItems(ini, agreed, driver));
    // The blank separator and the [VI] section pass through unchanged.
    EXPECT_EQ(readWholeFile(ini),
              "[protection]\n/srv/*=vi:\n/doc/*=cat:HEAD:\n"
              "/new/*=less:HEAD:\n\n[VI]\nProcPath=x\n");
}

}  // namespace
}  // namespace config
