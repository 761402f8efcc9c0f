/*
 * Fills the outside-world hooks with the platform's real calls; deviceDir, programDir, the capture
 * hooks, warningLog and sharedSection stay empty or null, so their described defaults apply.
 */
#include "engine_environment.h"

#include <thread>

#include "platform/program_search.h"
#include "platform/system_error.h"
#include "platform/user_output.h"

namespace engine {

Environment systemEnvironment() {
    Environment env;
    env.openServiceManager = [] { return platform::openServiceManager(); };
    env.findDriverFile = [](const std::string& programDir) {
        return platform::findProgramFile(kDriverFileName, programDir);
    };
    env.sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
    env.drives = [] { return platform::DriveTable::current(); };
    env.errorBox = [](std::string_view title, std::string_view text) {
        platform::showErrorBox(title, text);
    };
    env.isNtFamily = [] { return platform::isNtFamily(); };
    return env;
}

}  // namespace engine
