/*
 * Builds an Engine from its environment and, on demand, the access request thread with its parts.
 * The constructor wires the event capture to the monitor slot, switches and callbacks, and
 * realtime_ to the request slot with a factory for that thread. The factory takes the
 * environment's prompt if one is given, else a desktop prompt whose questions follow the pop-up
 * flag.
 */
#include "engine.h"

#include "config/config_file.h"
#include "desktop_prompt.h"
#include "platform/program_dir.h"
#include "table_write_back.h"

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
      capture_(devices_.monitor(), switches_, callbacks_, captureOptions(environment_, *this)),
      realtime_(devices_.requests(), [this] { return makeAccessRequestThread(); }) {}

std::string Engine::programDirectory() const {
    std::string dir = environment_.programDir;
    if (dir.empty())
        return platform::programDirectory();
    // E.g. "/opt/app" becomes "/opt/app/"; the platform's own directory is returned as it comes.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

bool Engine::popupsHidden() const {
    // Precedence: the environment's function, then the shared section, then the process-wide flag.
    if (environment_.popupsHidden)
        return environment_.popupsHidden();
    // The flag of the cross-process shared section, so that FM_HidePopup in any process counts.
    if (environment_.sharedSection)
        return environment_.sharedSection->popupsHidden() != 0;
    return engine::popupsHidden();
}

std::unique_ptr<AccessRequestThread> Engine::makeAccessRequestThread() {
    AccessRequestParts parts;
    parts.channel = std::make_shared<DeviceQuestionChannel>(devices_.requests());
    std::string programDir = programDirectory();
    if (environment_.makePrompt) {
        parts.prompt = environment_.makePrompt(programDir);
    } else {
        DesktopPromptSettings prompt = DesktopPromptSettings::fromSystem(programDir);
        // The inverse of popupsHidden, so presence reads not needed while pop-ups are hidden.
        prompt.questionsAsked = [this] { return !popupsHidden(); };
        parts.prompt = std::make_shared<DesktopPrompt>(std::move(prompt));
    }
    parts.scheduler = &scheduler_;
    parts.popupsHidden = [this] { return popupsHidden(); };
    parts.writeBack = [this] {
        // The configuration file path is resolved at each write, from the program directory of
        // that moment.
        writeBackDriverTable(items_, programDirectory() + config::kConfigFileName);
    };
    parts.debug = environment_.debugOutput;
    parts.times = environment_.accessRequestTimes;
    return AccessRequestThread::create(std::move(parts));
}

}  // namespace engine
