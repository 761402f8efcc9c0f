// What the engine takes from the world outside the driver channel, gathered in one place so that
// tests can replace each piece: the device folder, the program directory, the service manager,
// the driver file search, sleeps, the drive list, the error box, the system check, and the
// clocks, waits, mail and journal of the event capture.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/local_time.h"
#include "platform/service_manager.h"
#include "shared_section.h"
#include "vestral.h"
#include "warning_log.h"

namespace engine {

// The driver's program file, looked for in the program directory, then along PATH.
inline constexpr const char* kDriverFileName = VESTRAL_DRIVER_FILE;

struct Environment {
    // The folder of the driver's device sockets. Empty: the system's folder
    // ($VESTRAL_DEVICE_DIR, else /run/vestral), looked up at each open.
    std::string deviceDir;
    // The program directory, where the driver file, Corvantis.ini and the warning log folder are
    // looked for. Empty: the running program's own, asked for at each use.
    std::string programDir;
    // Opens the service control manager; null when it cannot be opened.
    std::function<std::unique_ptr<platform::ServiceManager>()> openServiceManager;
    // The full path of the driver file, looked for in the given program directory (ending in
    // '/') and then along PATH; empty when it is found nowhere.
    std::function<std::optional<std::string>(const std::string& programDir)> findDriverFile;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<platform::DriveTable()> drives;
    // Shows a finished error-box text under the given title.
    std::function<void(std::string_view title, std::string_view text)> errorBox;
    std::function<bool()> isNtFamily;
    // Event capture: the wait between two polls of the monitor device (null: 40 ms that a stop
    // ends early) and the local time of an event's time stamp (null: the system's).
    std::function<void(std::chrono::milliseconds)> pollWait;
    std::function<platform::TimeOfDay(int64_t unixSeconds)> timeOfDay;
    // The warning log's clock, mail hand-over and journal (null: the system's). Its program
    // directory is the engine's.
    WarningLog::Options warningLog;
    // The shared section that denied warnings are published to. Null: the process's.
    SharedSection* sharedSection = nullptr;
};

// The real pieces of this machine; folders empty, so looked up at each use.
Environment systemEnvironment();

}  // namespace engine
