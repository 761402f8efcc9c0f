// Engines are objects: each works only on what it was given (its device folder, its program
// directory) and keeps its own table, flags and callbacks, so one process (or one test) can hold
// several without their meeting.
#include "engine_fixture.h"

namespace enginetest {
namespace {

void eventA(const EventRecord*) {}

TEST_F(EngineTest, TwoEnginesKeepApartAndTalkOnlyToTheirOwnDriver) {
    fake::FakeDriver otherDriver;
    engine::Environment otherWorld = environment();
    otherWorld.deviceDir = otherDriver.deviceDir();
    engine::Engine other(std::move(otherWorld));

    ASSERT_EQ(engine::init(engine), 1);
    engine::setObjectEventFunc(engine, eventA);
    add("c:\\mine", "a:");
    ASSERT_EQ(engine::setControl(engine, 1), 1);

    // The other engine saw none of it: no table, no flag, no callback, no handle.
    EXPECT_EQ(other.items().current(), nullptr);
    EXPECT_FALSE(other.switches().protectionActive());
    EXPECT_FALSE(other.switches().ntFamily());
    EXPECT_EQ(other.callbacks().objectEvent(), nullptr);
    EXPECT_FALSE(other.items().handleOpen());
    EXPECT_TRUE(otherDriver.log().empty());

    // Its requests go to its own driver only.
    size_t before = driver.log().size();
    ASSERT_NE(engine::addItems(other, "c:\\theirs", 9, "b:", 2), nullptr);
    ASSERT_EQ(engine::applyItems(other), 1);
    EXPECT_EQ(otherDriver.items(), (std::vector<fake::Item>{{"c:\\theirs", "b:"}}));
    EXPECT_EQ(driver.log().size(), before);
    ASSERT_NE(engineTable(), nullptr);
    EXPECT_EQ(engineTable()->Count, 1u);
    EXPECT_TRUE(engine.switches().protectionActive());
}

TEST_F(EngineTest, TheDriverFileIsLookedForInTheGivenProgramDirectory) {
    std::vector<std::string> searched;
    engine::Environment world = environment();
    world.programDir = "/srv/corvantis";
    world.findDriverFile = [&searched](const std::string& programDir) {
        searched.push_back(programDir);
        return std::optional<std::string>();
    };
    engine::Engine own(std::move(world));
    EXPECT_EQ(own.programDirectory(), "/srv/corvantis/");
    EXPECT_EQ(engine::init(own), 0);
    EXPECT_EQ(searched, std::vector<std::string>{"/srv/corvantis/"});
}

}  // namespace
}  // namespace enginetest
