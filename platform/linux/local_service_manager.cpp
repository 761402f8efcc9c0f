/*
 * Keeps a file-based registry of services in one folder: NAME.conf holds the configuration as
 * Key=Value lines, NAME.pid holds the pid and start time of the running process, and NAME.status
 * holds the state the program last reported. create and remove write and delete those files. start
 * spawns the program after starting its dependencies, records the process and, for kernel drivers,
 * waits until their devices accept connections. query derives the state from whether the recorded
 * process is alive, from the devices, the bound drivers and the reported status. The service
 * operations record their outcome through fail or succeed, and reportStatus lets a service program
 * write its own state.
 */
#include "platform/local_service_manager.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "atomic_file.h"
#include "platform/device_readiness.h"
#include "process_control.h"

namespace platform {

namespace {

using detail::writeFileAtomically;

constexpr const char* kDefaultRegistryDir = "/var/lib/corvantis/scm";
constexpr std::chrono::milliseconds kStartPoll{20};

// Names become file names in the registry folder and lines of a .conf file, so slashes, "." and
// "..", line breaks and '=' are refused.
bool validName(const std::string& name) {
    return !name.empty() && name.size() <= 256 && name != "." && name != ".." &&
           name.find_first_of("/\n\r=") == std::string::npos;
}

bool validValue(const std::string& value) {
    // Each value is written as one line; a line break would let the read-back see extra keys.
    return value.find_first_of("\n\r") == std::string::npos;
}

// Creates each prefix in turn, so "/a/b" makes "/a/" and then "/a/b/". EEXIST is passed over at
// every step, so only the final stat makes sure the path ended up a folder and not an existing
// file.
bool makeFolders(const std::string& path) {
    std::string partial;
    std::istringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += part + "/";
        if (::mkdir(partial.c_str(), 0755) == 0) {
            // Readable by everyone whatever the creator's umask: the panel of a user who is
            // not root reads the services' states here.
            ::chmod(partial.c_str(), 0755);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string formatConfig(const ServiceConfig& c) {
    std::ostringstream out;
    out << "DisplayName=" << c.displayName << "\n"
        << "Type=" << static_cast<uint32_t>(c.type) << "\n"
        << "Interactive=" << (c.interactive ? 1 : 0) << "\n"
        << "StartType=" << static_cast<uint32_t>(c.startType) << "\n"
        << "ErrorControl=" << static_cast<uint32_t>(c.errorControl) << "\n"
        << "BinaryPath=" << c.binaryPath << "\n"
        << "LoadOrderGroup=" << c.loadOrderGroup << "\n";
    for (const std::string& d : c.dependencies)
        out << "Dependency=" << d << "\n";
    for (const std::string& d : c.devices)
        out << "Device=" << d << "\n";
    return out.str();
}

// Accepts only decimal digits filling the whole text, within 32 bits: "42" gives 42, while "",
// "4x" and "99999999999" give nothing.
std::optional<uint32_t> parseNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value > 0xFFFFFFFFul)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// This never fails. Each line splits at its first '=', unknown keys are ignored, and a numeric key
// whose value does not parse keeps its default. A repeated single-valued key keeps its last value.
std::optional<ServiceConfig> parseConfig(const std::string& name, std::istream& in) {
    ServiceConfig c;
    c.name = name;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "DisplayName") {
            c.displayName = value;
        } else if (key == "BinaryPath") {
            c.binaryPath = value;
        } else if (key == "LoadOrderGroup") {
            c.loadOrderGroup = value;
        } else if (key == "Dependency") {
            c.dependencies.push_back(value);
        } else if (key == "Device") {
            c.devices.push_back(value);
        } else if (auto number = parseNumber(value)) {
            if (key == "Type")
                c.type = static_cast<ServiceType>(*number);
            if (key == "Interactive")
                c.interactive = *number != 0;
            if (key == "StartType")
                c.startType = static_cast<StartType>(*number);
            if (key == "ErrorControl")
                c.errorControl = static_cast<ErrorControl>(*number);
        }
    }
    return c;
}

// A service's environment, as systemd gives one: a fixed PATH (the engine looks for the driver
// program along it) and, of the starter's own, only the variables that point the system's
// programs at other folders and files (they are documented for tests and set by root, the only
// one who starts services). Nothing else reaches a root service: no display, no home, no
// loader settings.
constexpr const char* kServicePath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr const char* kPassedVariables[] = {
    "CORVANTIS_PROGRAM_DIR", "VESTRAL_DEVICE_DIR",    "CORVANTIS_EVENT_LOG",
    "CORVANTIS_DEBUG",       "CORVANTIS_SHARED_NAME", "CORVANTIS_PROMPT_SOCKET",
    "CORVANTIS_PROMPT",      "CORVANTIS_SCM",         "CORVANTIS_SYSTEMD_UNIT_DIR",
    "CORVANTIS_LOG_ACCOUNT",
};

// Passed variables that are unset are left out; one set to an empty text is passed as "NAME=".
std::vector<std::string> serviceEnvironment(const std::string& registryDir,
                                            const std::string& name) {
    std::vector<std::string> environment = {kServicePath, "CORVANTIS_SCM_DIR=" + registryDir,
                                            "CORVANTIS_SCM_SERVICE=" + name};
    for (const char* variable : kPassedVariables) {
        if (const char* value = std::getenv(variable))
            environment.push_back(std::string(variable) + "=" + value);
    }
    return environment;
}

std::optional<detail::ProcessId> readProcess(const std::string& path) {
    std::ifstream file(path);
    detail::ProcessId process;
    // A pid of zero or below is refused, since kill would then signal a process group or every
    // process.
    if (!(file >> process.pid >> process.startTime) || process.pid <= 0)
        return std::nullopt;
    return process;
}

}  // namespace

std::string LocalServiceManager::defaultRegistryDir() {
    const char* dir = std::getenv("CORVANTIS_SCM_DIR");
    // An unset or empty variable falls back to the built-in folder.
    return (dir && *dir) ? dir : kDefaultRegistryDir;
}

std::unique_ptr<LocalServiceManager> LocalServiceManager::open(const std::string& registryDir) {
    if (registryDir.empty() || !makeFolders(registryDir))
        return nullptr;
    return std::unique_ptr<LocalServiceManager>(new LocalServiceManager(registryDir));
}

std::string LocalServiceManager::pathOf(const std::string& name, const char* suffix) const {
    return dir_ + "/" + name + suffix;
}

bool LocalServiceManager::exists(const std::string& name) {
    if (!validName(name))
        return fail(ServiceError::NotFound);
    struct stat info {};
    // Only the .conf file decides existence; the .pid and .status files may be absent.
    if (::stat(pathOf(name, ".conf").c_str(), &info) != 0)
        return fail(ServiceError::NotFound);
    return succeed();
}

std::optional<ServiceConfig> LocalServiceManager::config(const std::string& name) {
    if (!validName(name)) {
        fail(ServiceError::NotFound);
        return std::nullopt;
    }
    std::ifstream file(pathOf(name, ".conf"));
    if (!file) {
        fail(ServiceError::NotFound);
        return std::nullopt;
    }
    succeed();
    return parseConfig(name, file);
}

bool LocalServiceManager::create(const ServiceConfig& c) {
    bool valuesOk = validName(c.name) && validValue(c.displayName) && validValue(c.binaryPath) &&
                    validValue(c.loadOrderGroup) && !c.binaryPath.empty();
    // Dependencies and devices must be valid names too, because dependencies are later looked up
    // as registry files through pathOf.
    for (const std::string& d : c.dependencies)
        valuesOk = valuesOk && validName(d);
    for (const std::string& d : c.devices)
        valuesOk = valuesOk && validName(d);
    if (!valuesOk)
        return fail(ServiceError::BadConfig);
    int error = 0;
    if (!writeFileAtomically(pathOf(c.name, ".conf"), formatConfig(c), true, &error)) {
        // EEXIST from the write is reported as Exists; every other error is reported as a system
        // error with its code.
        return error == EEXIST ? fail(ServiceError::Exists)
                               : fail(ServiceError::SystemError, error);
    }
    return succeed();
}

bool LocalServiceManager::remove(const std::string& name) {
    if (!exists(name))
        return false;
    // Only a failure to delete the .conf counts, since the .pid and .status files may not exist. A
    // running process is not signalled.
    if (::unlink(pathOf(name, ".conf").c_str()) != 0)
        return fail(ServiceError::SystemError, errno);
    ::unlink(pathOf(name, ".status").c_str());
    ::unlink(pathOf(name, ".pid").c_str());
    return succeed();
}

std::optional<ServiceState> LocalServiceManager::query(const std::string& name) {
    auto c = config(name);
    if (!c)
        return std::nullopt;
    succeed();
    auto process = readProcess(pathOf(name, ".pid"));
    // No record or a dead process means Stopped, whatever the status file says.
    if (!process || !detail::isAlive(*process))
        return ServiceState::Stopped;
    if (c->type == ServiceType::KernelDriver) {
        // Loaded means serving: every device accepts a connection. A socket file alone may be
        // a leftover, or bound but not listening yet.
        for (const std::string& device : c->devices) {
            // A driver with no devices counts as Running as soon as its process is alive.
            if (!deviceAccepts(device))
                return ServiceState::StartPending;
        }
        return ServiceState::Running;
    }
    // A service is bound to its drivers: once a driver's process is gone it is stopped too, and
    // says so, rather than reporting running while nothing filters.
    if (boundDriverGone(*c)) {
        ::kill(process->pid, SIGTERM);
        // Recording StopPending means later queries read that state from the status file while the
        // signalled process shuts down.
        reportStatus(dir_, name, ServiceState::StopPending);
        return ServiceState::StopPending;
    }
    std::ifstream file(pathOf(name, ".status"));
    uint32_t reported = 0;
    // A missing, unreadable or out-of-range status (outside 1 to 4) counts as still starting.
    if (!(file >> reported) || reported < 1 || reported > 4)
        return ServiceState::StartPending;
    // A live process that reported Stopped is on its way out.
    if (reported == static_cast<uint32_t>(ServiceState::Stopped))
        return ServiceState::StopPending;
    return static_cast<ServiceState>(reported);
}

// Only dependencies registered as kernel drivers count; a missing dependency or one of another
// type is passed over. The final succeed replaces the NotFound that config records for a missing
// dependency.
bool LocalServiceManager::boundDriverGone(const ServiceConfig& service) {
    bool gone = false;
    for (const std::string& dependency : service.dependencies) {
        auto driver = config(dependency);
        if (!driver || driver->type != ServiceType::KernelDriver)
            continue;
        auto process = readProcess(pathOf(dependency, ".pid"));
        gone = gone || !process || !detail::isAlive(*process);
    }
    succeed();
    return gone;
}

bool LocalServiceManager::start(const std::string& name) {
    // starting holds the chain of services now being started, so a dependency cycle can be
    // detected.
    std::set<std::string> starting;
    return startWithDependencies(name, starting);
}

bool LocalServiceManager::startWithDependencies(const std::string& name,
                                                std::set<std::string>& starting) {
    auto c = config(name);
    if (!c)
        return false;
    if (c->startType == StartType::Disabled)
        return fail(ServiceError::Disabled);
    auto state = query(name);
    // Any state but Stopped, pending ones included, refuses the start.
    if (state && *state != ServiceState::Stopped)
        return fail(ServiceError::AlreadyRunning);
    starting.insert(name);
    for (const std::string& dependency : c->dependencies) {
        // Example: if A depends on B and B depends on A, A is still in starting when B's
        // dependencies are walked, so B fails and A fails with it.
        if (starting.count(dependency))
            return fail(ServiceError::DependencyFailed);  // a dependency cycle
        auto dependencyState = query(dependency);
        if (!dependencyState)
            return fail(ServiceError::DependencyFailed);
        // A dependency that is already running or pending is not started again; it is only waited
        // for, and it must reach Running within the wait limit.
        if (*dependencyState == ServiceState::Stopped &&
            !startWithDependencies(dependency, starting))
            return fail(ServiceError::DependencyFailed);
        if (waitWhileStarting(dependency) != ServiceState::Running)
            return fail(ServiceError::DependencyFailed);
    }
    // Erasing here lets two services share a dependency. If A needs B and C and both need D, D is
    // started under B and leaves starting, so C then only waits for it.
    starting.erase(name);  // only the chain being started counts as a cycle
    std::vector<std::string> argv = detail::splitCommandLine(c->binaryPath);
    ::unlink(pathOf(name, ".status").c_str());  // before the start: the program reports anew
    int error = 0;
    auto process = detail::spawnDetached(argv, serviceEnvironment(dir_, name), &error);
    if (!process)
        return fail(ServiceError::SystemError, error);
    // The record is written as "pid startTime", the form readProcess reads back.
    std::string record = std::to_string(process->pid) + " " + std::to_string(process->startTime);
    if (!writeFileAtomically(pathOf(name, ".pid"), record + "\n", false, &error))
        return fail(ServiceError::SystemError, error);
    // A kernel driver is loaded before the start returns: wait until its devices accept
    // connections, or its process is gone (the driver did not load).
    if (c->type == ServiceType::KernelDriver && waitWhileStarting(name) == ServiceState::Stopped)
        return fail(ServiceError::SystemError, ECHILD);
    // This is also reached when a driver's wait ran out while it was still StartPending.
    return succeed();
}

// Polls query every kStartPoll until the state is anything but StartPending or the limit is
// reached, and returns the last state. That state is nothing when the service's configuration is
// gone. Only sleep time counts: with a 100 ms limit, query runs at 0, 20, 40, 60, 80 and 100 ms of
// waiting, six times.
std::optional<ServiceState> LocalServiceManager::waitWhileStarting(const std::string& name) {
    auto waited = std::chrono::milliseconds(0);
    for (;;) {
        auto state = query(name);
        if (state != ServiceState::StartPending || waited >= dependencyLimit_)
            return state;
        // A sleep set through setDependencyWait replaces the real one.
        if (sleep_) {
            sleep_(kStartPoll);
        } else {
            std::this_thread::sleep_for(kStartPoll);
        }
        waited += kStartPoll;
    }
}

bool LocalServiceManager::stop(const std::string& name) {
    auto c = config(name);
    if (!c)
        return false;
    auto process = readProcess(pathOf(name, ".pid"));
    if (!process || !detail::isAlive(*process))
        return fail(ServiceError::NotActive);
    if (::kill(process->pid, SIGTERM) != 0)
        return fail(ServiceError::SystemError, errno);
    // Drivers get no StopPending record, because their state comes from the process and devices
    // alone.
    if (c->type != ServiceType::KernelDriver)
        reportStatus(dir_, name, ServiceState::StopPending);
    return succeed();
}

bool LocalServiceManager::adoptProcess(const std::string& name, int pid) {
    if (!exists(name))
        return false;
    // The pid's start time is stored beside it, in the same form start writes.
    auto startTime = detail::processStartTime(pid);
    if (!startTime)
        return fail(ServiceError::SystemError, ESRCH);
    int error = 0;
    std::string record = std::to_string(pid) + " " + std::to_string(*startTime) + "\n";
    if (!writeFileAtomically(pathOf(name, ".pid"), record, false, &error))
        return fail(ServiceError::SystemError, error);
    return succeed();
}

void LocalServiceManager::setDependencyWait(std::chrono::milliseconds limit, Sleep sleep) {
    dependencyLimit_ = limit;
    sleep_ = std::move(sleep);
}

bool LocalServiceManager::callerMayStartAndStop() const {
    return ::geteuid() == 0;
}

bool LocalServiceManager::reportStatus(const std::string& registryDir, const std::string& name,
                                       ServiceState state) {
    // The name check keeps the write to a file directly inside registryDir. The state is written
    // as a decimal number and a newline, the form query reads.
    if (!validName(name))
        return false;
    int error = 0;
    return writeFileAtomically(registryDir + "/" + name + ".status",
                               std::to_string(static_cast<uint32_t>(state)) + "\n", false, &error);
}

}  // namespace platform
