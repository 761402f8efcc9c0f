/*
 * Exercises loadConfig and saveItems against a fake driver installed in a fresh temporary
 * directory per test. Each test writes the ini text, loads a section by name, then checks the
 * driver's items, how many clear and apply controls it got, and the event log; saving is checked
 * by reading the whole file back.
 */
#include "service/config_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/profile_file.h"
#include "fake_driver.h"
#include "temp_dir.h"
#include "vestral.h"

namespace service {
namespace {

using fake::Item;

class ConfigLoaderTest : public testing::Test {
  protected:
    // Both variables point into the temporary directory before the driver is installed there, so a
    // failed start logs to eventLog_ where the tests read it.
    void SetUp() override {
        ::setenv("CORVANTIS_PROGRAM_DIR", dir_.path().c_str(), 1);
        ::setenv("CORVANTIS_EVENT_LOG", eventLog_.c_str(), 1);
        driver_.installAsDriverService(dir_.path());
    }
    void TearDown() override {
        // Leave the engine without a table or an item handle for the next test in this process.
        driver_.clearFaults();
        FM_SetControl(0);
        ::unsetenv("CORVANTIS_EVENT_LOG");
        ::unsetenv("CORVANTIS_PROGRAM_DIR");
    }
    void writeIni(const std::string& text) { writeWholeFile(ini_, text); }

    TempDir dir_;
    // dir_ must stay declared before ini_ and eventLog_: members initialize in declaration order
    // and both paths are built from it.
    std::string ini_ = dir_.file("Corvantis.ini");
    std::string eventLog_ = dir_.file("events.log");
    fake::FakeDriver driver_;
};

TEST_F(ConfigLoaderTest, LoadsTheItemsTheEngineTakesAndDropsTheOthers) {
    writeIni(
        "[Advanced]\nDataAlert=YES\n[protection]\n/home/a/*=vi:less:\n/HOME/B/*=EXPLORER.EXE\n"
        "=NONAME:\n/HOME/C/*=CAT:\n[CAT]\nProcPath=/bin/cat\n");
    driver_.setItems({{"/OLD/*", "X:"}});
    ASSERT_TRUE(loadConfig("protection"));
    EXPECT_EQ(driver_.items(),
              (std::vector<Item>{{"/home/a/*", "vi:less:"}, {"/HOME/C/*", "CAT:"}}));
    EXPECT_EQ(driver_.count(IOCTL_CONTROL_CLEAR_ITEMS), 1u);
    EXPECT_EQ(driver_.count(IOCTL_CONTROL_APPLY_ITEMS), 1u);
    EXPECT_EQ(readWholeFile(eventLog_), "");
}

// The items are read as a key read gives them: every line of a name, each with the name's first
// value; comments are no items; quotes around a value are not part of it.
TEST_F(ConfigLoaderTest, ItemsAreOfferedLineByLineAsAKeyReadGivesThem) {
    struct Case {
        const char* name;
        const char* section;
        std::vector<Item> offered;
    };
    for (const Case& c : {
             Case{"NameOnTwoLines",
                  "/A/*=VI:\n/B/*=CAT:\n/a/*=LESS:\n",
                  {{"/A/*", "VI:"}, {"/B/*", "CAT:"}, {"/a/*", "VI:"}}},
             Case{
                 "CommentedOutItem", ";/A/*=VI:\n  ; /B/*=CAT:\n/C/*=LESS:\n", {{"/C/*", "LESS:"}}},
             Case{
                 "QuotedValue", "/A/*=\"VI:\"\n/B/*='CAT:'\n", {{"/A/*", "VI:"}, {"/B/*", "CAT:"}}},
             Case{"LoneCrLineEnds", "/A/*=VI:\r/B/*=CAT:\r", {{"/A/*", "VI:"}, {"/B/*", "CAT:"}}},
         }) {
        SCOPED_TRACE(c.name);
        // Every case starts with the same three bytes before the header, so the section must still
        // be found after them.
        writeIni(std::string("\xEF\xBB\xBF[protection]\n") + c.section);
        driver_.clearLog();
        ASSERT_TRUE(loadConfig("protection"));
        EXPECT_EQ(driver_.items(), c.offered);
    }
}

TEST_F(ConfigLoaderTest, AnItemWithoutProgramsStaysProtected) {
    // An empty value and one of only spaces both reach the driver as SYSTEM: rather than being
    // dropped.
    writeIni("[protection]\n/HOME/SECRET/*=\n/HOME/BLANK/*=   \n");
    ASSERT_TRUE(loadConfig("protection"));
    EXPECT_EQ(driver_.items(),
              (std::vector<Item>{{"/HOME/SECRET/*", "SYSTEM:"}, {"/HOME/BLANK/*", "SYSTEM:"}}));
}

TEST_F(ConfigLoaderTest, NoAcceptableItemLeavesTheDriverEmptyWithoutApplying) {
    // The texts are an empty file, a section with no lines, a section whose values lack a trailing
    // colon or hold only one, and a file without the section.
    for (const char* text :
         {"", "[protection]\n", "[protection]\n/A/*=VI\n/B/*=:\n", "[Advanced]\nDataAlert=NO\n"}) {
        SCOPED_TRACE(text);
        writeIni(text);
        // Seeding an old item and clearing the log shows that each load still sends exactly one
        // clear even when nothing is applied afterwards.
        driver_.setItems({{"/OLD/*", "X:"}});
        driver_.clearLog();
        ASSERT_TRUE(loadConfig("protection"));
        EXPECT_TRUE(driver_.items().empty());
        EXPECT_EQ(driver_.count(IOCTL_CONTROL_CLEAR_ITEMS), 1u);
        EXPECT_EQ(driver_.count(IOCTL_CONTROL_APPLY_ITEMS), 0u);
    }
}

TEST_F(ConfigLoaderTest, FailedStartOfTheEngineIsLogged) {
    writeIni("[protection]\n/A/*=VI:\n");
    // Any version other than VESTRAL_INTERFACE_VERSION makes the engine start fail, which is
    // logged before any clear is sent.
    driver_.setVersion(401);
    EXPECT_FALSE(loadConfig("protection"));
    EXPECT_EQ(readWholeFile(eventLog_), "ERROR\tCorvantisSvc\tFM_INIT failed!\n");
    EXPECT_EQ(driver_.count(IOCTL_CONTROL_CLEAR_ITEMS), 0u);

    // A retry once the driver is ready succeeds.
    driver_.setVersion(VESTRAL_INTERFACE_VERSION);
    EXPECT_TRUE(loadConfig("protection"));
    EXPECT_EQ(driver_.items(), (std::vector<Item>{{"/A/*", "VI:"}}));
}

TEST_F(ConfigLoaderTest, FailedClearOrApplyFailsWithoutAMessage) {
    writeIni("[protection]\n/A/*=VI:\n");
    // A failed clear stops the load before apply; a failed apply leaves the driver empty; neither
    // writes to the event log.
    driver_.injectFault(IOCTL_CONTROL_CLEAR_ITEMS, fake::Fault::Fail);
    EXPECT_FALSE(loadConfig("protection"));
    EXPECT_EQ(driver_.count(IOCTL_CONTROL_APPLY_ITEMS), 0u);

    driver_.clearFaults();
    driver_.injectFault(IOCTL_CONTROL_APPLY_ITEMS, fake::Fault::Fail);
    EXPECT_FALSE(loadConfig("protection"));
    EXPECT_TRUE(driver_.items().empty());
    // The pending table was released: the next item starts a new table.
    const ItemTable* table = FM_AddItems("/B/*", 4, "CAT:", 4);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Count, 1u);
    EXPECT_EQ(readWholeFile(eventLog_), "");
}

TEST_F(ConfigLoaderTest, SaveWritesTheDriversTableBackUnderTheSameKeys) {
    writeIni("[protection]\n/home/a/*=vi:\n/KEEP/*=CAT:\n\n[VI]\nProcPath=/usr/bin/vi\n");
    ASSERT_TRUE(loadConfig("protection"));
    // An "always allow" answer added a program to the driver's item meanwhile.
    driver_.setItems(
        {{"/home/a/*", "vi:/usr/bin/less:"}, {"/KEEP/*", "CAT:"}, {"/NEW/*", "SYSTEM:"}});
    ASSERT_TRUE(saveItems());
    EXPECT_EQ(readWholeFile(ini_),
              "[protection]\n/home/a/*=vi:/usr/bin/less:\n/KEEP/*=CAT:\n/NEW/*=SYSTEM:\n\n[VI]\n"
              "ProcPath=/usr/bin/vi\n");
}

// Names and programs keep the user's spelling all the way round: the file's lines go into the
// driver's table as written, and writing the table back after an "always allow" changes nothing
// else.
TEST_F(ConfigLoaderTest, TheRoundTripKeepsNamesAsWritten) {
    const std::string text =
        "[protection]\n/home/Ann/Documents/*=less:/usr/bin/LibreOffice:\n/srv/Www/*.Html=Vim:\n";
    writeIni(text);
    ASSERT_TRUE(loadConfig("protection"));
    EXPECT_EQ(driver_.items(),
              (std::vector<Item>{{"/home/Ann/Documents/*", "less:/usr/bin/LibreOffice:"},
                                 {"/srv/Www/*.Html", "Vim:"}}));
    ASSERT_TRUE(saveItems());
    EXPECT_EQ(readWholeFile(ini_), text) << "the whole table written back as it stands";

    auto items = driver_.items();
    items[1].programs += "/home/Ann/bin/Tool:";
    driver_.setItems(items);
    ASSERT_TRUE(saveItems());
    EXPECT_EQ(readWholeFile(ini_),
              "[protection]\n/home/Ann/Documents/*=less:/usr/bin/LibreOffice:\n"
              "/srv/Www/*.Html=Vim:/home/Ann/bin/Tool:\n");
}

TEST_F(ConfigLoaderTest, SaveWithoutATableFromTheDriverLeavesTheFile) {
    const std::string text = "[protection]\n/A/*=VI:\n";
    writeIni(text);
    ASSERT_TRUE(loadConfig("protection"));
    // With the table read failing, saveItems reports false and the file stays byte for byte as
    // written.
    driver_.injectFault(IOCTL_CONTROL_GET_ITEMS, fake::Fault::Fail);
    EXPECT_FALSE(saveItems());
    EXPECT_EQ(readWholeFile(ini_), text);
}

}  // namespace
}  // namespace service
