/*
 * Implements the service manager on systemd. Each service is a unit file written to unitDir_, and
 * settings systemd has no keys for are kept in X- lines so parseUnit can read them back; every
 * action runs systemctl through the injected runner. Units found only in the package folders count
 * as existing but are never removed. Each public method records its outcome with fail or succeed
 * before returning, and openServiceManager chooses between this class and the local manager.
 */
#include "platform/systemd_service_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "platform/local_service_manager.h"
#include "unit_hardening.h"

namespace platform {

namespace {

constexpr const char* kDefaultUnitDir = "/etc/systemd/system";

// Names end up in file paths and unit names, so only letters, digits, '_', '-' and '.' are
// allowed, with no leading '.' or '-': "web-1" passes, "../x" and "-x" do not.
bool validName(const std::string& name) {
    return !name.empty() && name.size() <= 200 &&
           name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
               "0123456789_-.") == std::string::npos &&
           name[0] != '.' && name[0] != '-';
}

// A line break would end the key's line in the unit file and let the value add lines of its own.
bool validValue(const std::string& value) {
    return value.find_first_of("\n\r") == std::string::npos;
}

std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Strips the newline systemctl prints after a value, so "active\n" becomes "active".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

std::string SystemdServiceManager::defaultUnitDir() {
    const char* dir = std::getenv("CORVANTIS_SYSTEMD_UNIT_DIR");
    return dir && *dir ? dir : kDefaultUnitDir;
}

// With the unit folder overridden, no package folder is searched, so only units written there are
// seen.
std::vector<std::string> SystemdServiceManager::defaultPackageUnitDirs() {
    const char* dir = std::getenv("CORVANTIS_SYSTEMD_UNIT_DIR");
    if (dir && *dir)
        return {};
    return {"/usr/lib/systemd/system", "/lib/systemd/system"};
}

bool SystemdServiceManager::systemRunsSystemd() {
    struct stat info {};
    // lstat, so a symbolic link at this path does not count as a running systemd.
    return ::lstat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}

SystemdServiceManager::SystemdServiceManager(std::string unitDir, Runner runner,
                                             std::vector<std::string> packageUnitDirs)
    : unitDir_(std::move(unitDir)),
      runner_(std::move(runner)),
      packageUnitDirs_(std::move(packageUnitDirs)) {}

std::string SystemdServiceManager::ownUnitPath(const std::string& name) const {
    return unitDir_ + "/" + name + ".service";
}

// The own folder is tried before the package folders, in their order, so an own unit shadows a
// packaged one of the same name; an invalid name finds nothing, so no path is ever built from it.
std::string SystemdServiceManager::foundUnitPath(const std::string& name) const {
    if (!validName(name))
        return {};
    struct stat info {};
    std::string own = ownUnitPath(name);
    if (::stat(own.c_str(), &info) == 0)
        return own;
    for (const std::string& dir : packageUnitDirs_) {
        std::string packaged = dir + "/" + name + ".service";
        if (::stat(packaged.c_str(), &info) == 0)
            return packaged;
    }
    return {};
}

ProgramResult SystemdServiceManager::systemctl(std::vector<std::string> args) {
    // args is taken by value so the command name can be put in front without touching the caller's
    // vector.
    args.insert(args.begin(), "systemctl");
    return runner_(args);
}

bool SystemdServiceManager::failRefused(const ProgramResult& result) {
    // polkit's no reaches systemctl as one of these D-Bus errors, printed in its message: the
    // caller is told at once instead of waiting for a state that will not come.
    for (const char* refusal : {"Access denied", "Interactive authentication required"})
        if (result.output.find(refusal) != std::string::npos)
            return fail(ServiceError::AccessDenied, EACCES);
    return fail(ServiceError::SystemError, EIO);
}

std::string SystemdServiceManager::unitText(const ServiceConfig& config) {
    const bool driver = config.type == ServiceType::KernelDriver;
    std::ostringstream unit;
    unit << "[Unit]\n";
    unit << "Description=" << (config.displayName.empty() ? config.name : config.displayName)
         << "\n";
    // A service is bound to its driver: it stops when the driver stops or dies, so it never
    // shows as running while nothing filters, and it comes back when the driver is restarted.
    for (const std::string& dependency : config.dependencies) {
        unit << "BindsTo=" << dependency << ".service\n";
        unit << "After=" << dependency << ".service\n";
    }
    // No start rate limit: starts and stops from the control panel, and restarts with the
    // driver, must never leave protection locked out; RestartSec= spaces the restarts of a
    // program that keeps failing.
    unit << "StartLimitIntervalSec=0\n";
    unit << "\n[Service]\n";
    // Type=notify makes systemd count the service as started only once its main process sends
    // READY=1, which runService does after onStart succeeds.
    unit << "Type=notify\n";
    unit << "NotifyAccess=main\n";
    unit << "ExecStart=" << config.binaryPath << "\n";
    unit << "Restart=on-failure\n";
    unit << "RestartSec=5\n";
    // Sockets (the driver's devices, the prompt agent's socket) live in a folder that systemd
    // makes at the start and removes when the service stops; the program sets its group.
    unit << "RuntimeDirectory=" << (driver ? "vestral" : "corvantis") << "\n";
    unit << "RuntimeDirectoryMode=0755\n";
    // Debug output reaches the journal only when an administrator asks for it (a drop-in with
    // LogLevelMax=debug); warnings, errors and the event log's information always do.
    unit << "LogLevelMax=info\n";
    unit << detail::unitHardening(config.type);
    // Settings systemd does not know go into X- keys, which it ignores and parseUnit reads back;
    // enumerations are written as their numbers, so a type of value 2 becomes "2".
    unit << "X-CorvantisType=" << static_cast<uint32_t>(config.type) << "\n";
    unit << "X-CorvantisInteractive=" << (config.interactive ? 1 : 0) << "\n";
    unit << "X-CorvantisStartType=" << static_cast<uint32_t>(config.startType) << "\n";
    unit << "X-CorvantisErrorControl=" << static_cast<uint32_t>(config.errorControl) << "\n";
    unit << "X-CorvantisLoadOrderGroup=" << config.loadOrderGroup << "\n";
    // Devices are joined with blanks and split at whitespace by parseUnit, which works because
    // validName admits no blank in a device name.
    unit << "X-CorvantisDevices=" << join(config.devices, ' ') << "\n";
    unit << "\n[Install]\n";
    unit << "WantedBy=multi-user.target\n";
    // Enabled, a service is also wanted by its drivers: when systemd restarts a driver that
    // died (and took the bound service down), the service starts again with it.
    for (const std::string& dependency : config.dependencies)
        unit << "WantedBy=" << dependency << ".service\n";
    return unit.str();
}

// Reads each "key=value" line regardless of its section; section headers and blank lines have no
// '=' and are skipped. A repeated key overwrites the earlier value, except dependencies, which
// accumulate.
std::optional<ServiceConfig> SystemdServiceManager::parseUnit(const std::string& name,
                                                              const std::string& text) {
    ServiceConfig config;
    config.name = name;
    bool ours = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        auto number = [&value] {
            return static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        };
        if (key == "Description") {
            config.displayName = value;
        } else if (key == "ExecStart") {
            config.binaryPath = value;
        } else if (key == "BindsTo" || key == "Requires") {
            const std::string suffix = ".service";
            if (value.size() > suffix.size() &&
                value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0)
                value.resize(value.size() - suffix.size());
            config.dependencies.push_back(value);
        } else if (key == "X-CorvantisType") {
            config.type = static_cast<ServiceType>(number());
            // Only the type key marks a unit as written by create; without it parseUnit returns
            // empty, and config reports NotFound.
            ours = true;
        } else if (key == "X-CorvantisInteractive") {
            config.interactive = value == "1";
        } else if (key == "X-CorvantisStartType") {
            config.startType = static_cast<StartType>(number());
        } else if (key == "X-CorvantisErrorControl") {
            config.errorControl = static_cast<ErrorControl>(number());
        } else if (key == "X-CorvantisLoadOrderGroup") {
            config.loadOrderGroup = value;
        } else if (key == "X-CorvantisDevices") {
            config.devices = splitWords(value);
        }
    }
    if (!ours)
        return std::nullopt;
    return config;
}

bool SystemdServiceManager::exists(const std::string& name) {
    return !foundUnitPath(name).empty();
}

std::optional<ServiceConfig> SystemdServiceManager::config(const std::string& name) {
    std::string path = foundUnitPath(name);
    std::ifstream file;
    // With no unit found the stream stays unopened, so both cases reach the NotFound branch below.
    if (!path.empty())
        file.open(path);
    if (!file) {
        fail(ServiceError::NotFound);
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = parseUnit(name, text.str());
    if (!parsed)
        fail(ServiceError::NotFound);
    else
        succeed();
    return parsed;
}

bool SystemdServiceManager::create(const ServiceConfig& config) {
    if (!validName(config.name) || config.binaryPath.empty() || !validValue(config.binaryPath) ||
        !validValue(config.displayName) || !validValue(config.loadOrderGroup))
        return fail(ServiceError::BadConfig);
    for (const std::string& dependency : config.dependencies)
        if (!validName(dependency))
            return fail(ServiceError::BadConfig);
    for (const std::string& device : config.devices)
        if (!validName(device))
            return fail(ServiceError::BadConfig);
    // exists also searches the package folders, so a name taken by a packaged unit is refused too.
    if (exists(config.name))
        return fail(ServiceError::Exists);

    int error = 0;
    // An EEXIST from the write is reported as Exists, the same as the check above.
    if (!detail::writeFileAtomically(ownUnitPath(config.name), unitText(config), true, &error,
                                     0644))
        return error == EEXIST ? fail(ServiceError::Exists)
                               : fail(ServiceError::SystemError, error);
    // daemon-reload makes systemd read the new file before it is enabled; create reports success
    // once the file is written, whatever these calls return.
    systemctl({"daemon-reload"});
    // Only Automatic, Boot and System start types are enabled, which links the unit into
    // multi-user.target and its drivers; others are installed but not enabled.
    if (config.startType == StartType::Automatic || config.startType == StartType::Boot ||
        config.startType == StartType::System)
        systemctl({"enable", config.name + ".service"});
    return succeed();
}

bool SystemdServiceManager::remove(const std::string& name) {
    std::string path = foundUnitPath(name);
    if (path.empty())
        return fail(ServiceError::NotFound);
    // A unit outside unitDir_ is never deleted; it is reported as PackageOwned.
    if (path != ownUnitPath(name))
        return fail(ServiceError::PackageOwned);
    // Disabled before the unlink, since systemctl disable reads the [Install] lines from the file
    // to know which links to remove.
    systemctl({"disable", name + ".service"});
    if (::unlink(path.c_str()) != 0)
        return fail(ServiceError::SystemError, errno);
    systemctl({"daemon-reload"});
    return succeed();
}

std::optional<ServiceState> SystemdServiceManager::query(const std::string& name) {
    if (!exists(name)) {
        fail(ServiceError::NotFound);
        return std::nullopt;
    }
    // --value prints only the property's value, such as "active", without its name.
    ProgramResult shown =
        systemctl({"show", "--property=ActiveState", "--value", name + ".service"});
    if (shown.exitCode != 0) {
        fail(ServiceError::SystemError, EIO);
        return std::nullopt;
    }
    std::string state = trimmed(shown.output);
    succeed();
    if (state == "active" || state == "reloading")
        return ServiceState::Running;
    if (state == "activating")
        return ServiceState::StartPending;
    if (state == "deactivating")
        return ServiceState::StopPending;
    return ServiceState::Stopped;  // inactive, failed
}

bool SystemdServiceManager::start(const std::string& name) {
    // config, query and exists each record their own outcome, which the fail or succeed below then
    // replaces.
    auto definition = config(name);
    if (!definition)
        return fail(ServiceError::NotFound);
    if (definition->startType == StartType::Disabled)
        return fail(ServiceError::Disabled);
    // A failed query leaves state empty, which is not Running, so the start is still tried.
    auto state = query(name);
    if (state == ServiceState::Running)
        return fail(ServiceError::AlreadyRunning);
    // Dependencies only have to exist; starting them is left to systemd, since BindsTo pulls them
    // in and After orders them first.
    for (const std::string& dependency : definition->dependencies)
        if (!exists(dependency))
            return fail(ServiceError::DependencyFailed);
    // A driver is waited for until it runs; a service returns once it is launched and shows
    // StartPending until it reports READY.
    std::vector<std::string> args{"start"};
    if (definition->type != ServiceType::KernelDriver)
        args.push_back("--no-block");
    args.push_back(name + ".service");
    ProgramResult started = systemctl(args);
    if (started.exitCode != 0)
        return failRefused(started);
    return succeed();
}

bool SystemdServiceManager::stop(const std::string& name) {
    auto state = query(name);
    // query has already recorded why it failed, so that outcome stands.
    if (!state)
        return false;
    if (*state == ServiceState::Stopped)
        return fail(ServiceError::NotActive);
    // --no-block returns once the stop job is queued, so the service can still show StopPending
    // afterwards.
    ProgramResult stopped = systemctl({"stop", "--no-block", name + ".service"});
    if (stopped.exitCode != 0)
        return failRefused(stopped);
    return succeed();
}

bool SystemdServiceManager::packageOwned(const std::string& name) {
    std::string path = foundUnitPath(name);
    return !path.empty() && path != ownUnitPath(name);
}

// The environment variable forces the choice: "systemd" uses systemd even where it is not
// detected, "local" always uses the local manager, and any other value, or none, follows
// systemRunsSystemd.
std::unique_ptr<ServiceManager> openServiceManager() {
    const char* forced = std::getenv("CORVANTIS_SCM");
    std::string choice = forced ? forced : "";
    bool useSystemd =
        choice == "systemd" || (choice != "local" && SystemdServiceManager::systemRunsSystemd());
    if (useSystemd)
        return std::make_unique<SystemdServiceManager>(
            SystemdServiceManager::defaultUnitDir(), runProgram,
            SystemdServiceManager::defaultPackageUnitDirs());
    return LocalServiceManager::open(LocalServiceManager::defaultRegistryDir());
}

}  // namespace platform
