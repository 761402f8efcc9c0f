// The built programs laid out as an installation in a test's folder, and the environment that
// makes the service, the driver and the tools find one another there instead of on the machine.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_support {

// The installed layout in `folder`: the service, the driver and the engine copied from `binDir`,
// and `prompt`, when given, as the dialog program cvprompt beside them.
inline void installPrograms(const std::filesystem::path& folder,
                            const std::filesystem::path& binDir,
                            const std::filesystem::path& prompt = {}) {
    std::filesystem::create_directories(folder);
    for (const char* file : {"cvsvc", "vestrald", "libvestral.so"})
        std::filesystem::copy_file(binDir / file, folder / file);
    if (!prompt.empty())
        std::filesystem::copy_file(prompt, folder / "cvprompt");
}

// The built-in service manager keeps its services in `work`/scm (returned); the driver's devices,
// the event log and the prompt socket are in `work` too.
inline std::string useLocalServices(const std::filesystem::path& work) {
    const std::string scmDir = (work / "scm").string();
    ::setenv("CORVANTIS_SCM", "local", 1);
    ::setenv("CORVANTIS_SCM_DIR", scmDir.c_str(), 1);
    ::setenv("VESTRAL_DEVICE_DIR", (work / "devices").c_str(), 1);
    ::setenv("CORVANTIS_EVENT_LOG", (work / "events.log").c_str(), 1);
    ::setenv("CORVANTIS_PROMPT_SOCKET", (work / "prompt").c_str(), 1);
    return scmDir;
}

}  // namespace test_support
