// The table write-back after an "always allow" answer, in both orders of the two changes it meets:
// the driver adding a program, and the file being edited (by the control panel) meanwhile.
#include "table_write_back.h"

#include "config/profile_file.h"
#include "engine_fixture.h"
#include "temp_dir.h"

namespace enginetest {
namespace {

class TableWriteBackTest : public EngineTest {
  protected:
    void SetUp() override {
        writeWholeFile(ini_, "[protection]\n/srv/*=vi:\n/doc/*=cat:\n");
        ASSERT_TRUE(engine.items().openHandle());
        add("/srv/*", "vi:");
        add("/doc/*", "cat:");
        ASSERT_EQ(engine::applyItems(engine), 1);
    }
    bool writeBack() { return engine::writeBackDriverTable(engine.items(), ini_); }

    TempDir dir_;
    std::string ini_ = dir_.file("Corvantis.ini");
};

TEST_F(TableWriteBackTest, AProgramRemovedAfterItWasWrittenStaysRemoved) {
    driver.setItems({{"/SRV/*", "VI:FOLD:"}, {"/DOC/*", "CAT:"}});
    ASSERT_TRUE(writeBack());
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n/srv/*=vi:FOLD:\n/doc/*=cat:\n");
    // The panel takes FOLD out again and deletes /doc/*; then another answer adds HEAD there.
    writeWholeFile(ini_, "[protection]\n/srv/*=vi:\n");
    driver.setItems({{"/SRV/*", "VI:FOLD:"}, {"/DOC/*", "CAT:HEAD:"}});
    ASSERT_TRUE(writeBack());
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n/srv/*=vi:\n");
}

TEST_F(TableWriteBackTest, AnAdditionMeetsTheFileAsEditedSinceTheLoad) {
    writeWholeFile(ini_, "[protection]\n/srv/*=vi:more:\n/doc/*=\n/new/*=cat:\n");
    driver.setItems({{"/SRV/*", "VI:FOLD:"}, {"/DOC/*", "CAT:"}});
    ASSERT_TRUE(writeBack());
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n/srv/*=vi:more:FOLD:\n/doc/*=\n/new/*=cat:\n");
}

TEST_F(TableWriteBackTest, ATableThatCannotBeReadLeavesTheAgreementAsItWas) {
    driver.injectFault(IOCTL_CONTROL_GET_ITEMS, fake::Fault::Fail);
    driver.setItems({{"/SRV/*", "VI:FOLD:"}, {"/DOC/*", "CAT:"}});
    EXPECT_FALSE(writeBack());
    driver.clearFaults();
    ASSERT_TRUE(writeBack());
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n/srv/*=vi:FOLD:\n/doc/*=cat:\n");
}

}  // namespace
}  // namespace enginetest
