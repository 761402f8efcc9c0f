#include "engine.h"

#include "platform/program_dir.h"

namespace engine {

namespace {

EventCapture::Options captureOptions(const Environment& environment, const Engine& engine) {
    EventCapture::Options options;
    options.pollWait = environment.pollWait;
    options.timeOfDay = environment.timeOfDay;
    options.warningLog = environment.warningLog;
    options.shared = environment.sharedSection;
    if (!options.warningLog.programDirectory)
        options.warningLog.programDirectory = [&engine] { return engine.programDirectory(); };
    return options;
}

}  // namespace

Engine::Engine(Environment environment)
    : environment_(std::move(environment)),
      devices_(environment_.deviceDir),
      items_(environment_.deviceDir),
      capture_(devices_.monitor(), switches_, callbacks_, captureOptions(environment_, *this)) {}

std::string Engine::programDirectory() const {
    std::string dir = environment_.programDir;
    if (dir.empty())
        return platform::programDirectory();
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

}  // namespace engine
