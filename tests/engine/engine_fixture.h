// Engine tests talk to the fake driver through the real socket channel. Each test gets an engine
// of its own, as at load, pointed at a fresh fake driver's device folder, with the rest of the
// outside world replaced: an in-memory service manager, a fixed driver file, counted sleeps, a
// fixed drive list and a recorded error box.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine_api.h"
#include "fake_driver.h"
#include "fake_service_manager.h"

namespace enginetest {

inline constexpr const char* kDriverPath = "/opt/corvantis/vestrald";

// Three drives: a fixed disk (bit 0), a procfs (bit 1, left out) and a tmpfs (bit 2).
inline const char* const kMountInfo =
    "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "22 21 0:20 / /proc rw - proc proc rw\n"
    "23 21 0:21 / /run rw - tmpfs tmpfs rw\n";

class EngineTest : public ::testing::Test {
  protected:
    // The world of the fixture: the fake driver's folder and the fields below.
    engine::Environment environment() {
        engine::Environment env;
        env.deviceDir = driver.deviceDir();
        env.programDir = "/opt/corvantis";
        env.openServiceManager = [this] {
            return serviceManagerOpens ? services.open()
                                       : std::unique_ptr<platform::ServiceManager>();
        };
        env.findDriverFile = [this](const std::string&) { return driverFile; };
        env.sleep = [this](std::chrono::milliseconds time) { sleeps.push_back(time); };
        env.drives = [] {
            return platform::DriveTable(platform::parseMountInfo(kMountInfo),
                                        [](unsigned, unsigned) { return false; });
        };
        env.errorBox = [this](std::string_view title, std::string_view text) {
            boxes.emplace_back(title, text);
        };
        env.isNtFamily = [this] { return ntFamily; };
        return env;
    }

    // Adds an item given as text; the table pointer the engine returns.
    ItemTable* add(const std::string& name, const std::string& programs) {
        return engine::addItems(engine, name.data(), static_cast<uint32_t>(name.size()),
                                programs.data(), static_cast<uint32_t>(programs.size()));
    }

    const ItemTable* engineTable() { return engine.items().current(); }

    fake::FakeDriver driver;
    fake::FakeServiceRegistry services;
    bool serviceManagerOpens = true;
    std::optional<std::string> driverFile = kDriverPath;
    bool ntFamily = true;
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::pair<std::string, std::string>> boxes;
    // Last, so that it is made after and destroyed before the world it uses.
    engine::Engine engine{environment()};
};

}  // namespace enginetest
