// The local service manager with real programs: small shell scripts as services, device
// sockets for a kernel-driver service, and the registry folder as the only shared state.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/local_service_manager.h"
#include "platform/unique_fd.h"
#include "second_account.h"

namespace {

namespace fs = std::filesystem;
using platform::LocalServiceManager;
using platform::ServiceConfig;
using platform::ServiceError;
using platform::ServiceState;

// Each test gets a folder under the system temporary folder, named after the process id and
// holding the registry and a device folder. SetUp points the device-folder variable there before
// opening the manager, and started_ lists every service built by script so TearDown can stop it.
class LocalServiceManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("cv-scm-" + std::to_string(::getpid()));
        // Clears anything an earlier run with the same process id left behind.
        fs::remove_all(root_);
        fs::create_directories(root_ / "devices");
        ::setenv("VESTRAL_DEVICE_DIR", (root_ / "devices").c_str(), 1);
        // The registry folder does not exist yet; open is expected to create it under root_.
        scm_ = LocalServiceManager::open((root_ / "registry").string());
        ASSERT_TRUE(scm_);
        // Dependency and device waits may last up to 5 s and call no callback; the kernel-driver
        // test installs its own callback to act between waits.
        scm_->setDependencyWait(std::chrono::milliseconds(5000), nullptr);
    }

    void TearDown() override {
        // Each listed service that is still active is stopped and awaited, so no shell script
        // outlives the test or its folder.
        for (const std::string& name : started_) {
            if (scm_->query(name) != ServiceState::Stopped) {
                scm_->stop(name);
                waitFor(name, ServiceState::Stopped);
            }
        }
        fs::remove_all(root_);
    }

    // An own-process service running a shell script.
    ServiceConfig script(const std::string& name, const std::string& body) {
        fs::path file = root_ / (name + ".sh");
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        // The shebang line together with the owner's execute bit lets the file run as a program by
        // itself.
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
        ServiceConfig config;
        config.name = name;
        config.displayName = name + " display";
        config.type = platform::ServiceType::OwnProcess;
        // Quoted so that a path with blanks still forms a single program path; binaryPath keeps
        // its quotes, as the definition test shows.
        config.binaryPath = "\"" + file.string() + "\"";
        started_.push_back(name);
        return config;
    }

    // Reports Running through the status file, as the service framework does, then idles.
    static std::string reportingRunning(const std::string& extra = "") {
        // Writes the Running state into the status file named from the two variables the manager
        // puts into the service's environment, then execs sleep so the same process id stays alive
        // for 30 s.
        return extra +
               "echo 4 > \"$CORVANTIS_SCM_DIR/$CORVANTIS_SCM_SERVICE.status\"\nexec sleep 30";
    }

    // Polls every 10 ms up to 500 times, giving up after about 5 s; returns whether the wanted
    // state was reached.
    bool waitFor(const std::string& name, ServiceState wanted) {
        for (int i = 0; i < 500; ++i) {
            if (scm_->query(name) == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path root_;
    std::unique_ptr<LocalServiceManager> scm_;
    std::vector<std::string> started_;
};

TEST_F(LocalServiceManagerTest, DefinitionIsKeptAndNeverReplaced) {
    ServiceConfig config;
    config.name = "CorvantisSvc";
    config.displayName = "CorvantisSvc";
    config.type = platform::ServiceType::OwnProcess;
    config.interactive = true;
    config.startType = platform::StartType::Automatic;
    config.errorControl = platform::ErrorControl::Normal;
    config.binaryPath = "\"/opt/corvantis dir/cvsvc\" --service";
    config.loadOrderGroup = "Extended Base";
    config.dependencies = {"VESTRAL"};
    EXPECT_FALSE(scm_->exists("CorvantisSvc"));
    ASSERT_TRUE(scm_->create(config));
    EXPECT_TRUE(scm_->exists("CorvantisSvc"));

    // An existing definition is never overwritten, not even by one with another binary path.
    ServiceConfig other = config;
    other.binaryPath = "/elsewhere";
    EXPECT_FALSE(scm_->create(other));
    EXPECT_EQ(scm_->lastError(), ServiceError::Exists);

    auto read = scm_->config("CorvantisSvc");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->displayName, config.displayName);
    EXPECT_EQ(read->type, config.type);
    EXPECT_TRUE(read->interactive);
    EXPECT_EQ(read->startType, config.startType);
    EXPECT_EQ(read->errorControl, config.errorControl);
    EXPECT_EQ(read->binaryPath, config.binaryPath);
    EXPECT_EQ(read->loadOrderGroup, config.loadOrderGroup);
    EXPECT_EQ(read->dependencies, config.dependencies);
    // A freshly created service has not been started.
    EXPECT_EQ(scm_->query("CorvantisSvc"), ServiceState::Stopped);

    ASSERT_TRUE(scm_->remove("CorvantisSvc"));
    EXPECT_FALSE(scm_->exists("CorvantisSvc"));
    // query gives an empty result for an unknown service and records NotFound.
    EXPECT_FALSE(scm_->query("CorvantisSvc"));
    EXPECT_EQ(scm_->lastError(), ServiceError::NotFound);
}

TEST_F(LocalServiceManagerTest, NamesThatLeaveTheRegistryAreRefused) {
    // Each name is empty, climbs out of the registry, names a subfolder or holds a newline; create
    // refuses every one with BadConfig.
    for (const char* name : {"", "..", "../escape", "a/b", "two\nlines"}) {
        SCOPED_TRACE(name);
        ServiceConfig config;
        config.name = name;
        config.binaryPath = "/bin/true";
        EXPECT_FALSE(scm_->create(config));
        EXPECT_EQ(scm_->lastError(), ServiceError::BadConfig);
    }
}

TEST_F(LocalServiceManagerTest, OwnProcessServiceReportsItsWayThroughTheStates) {
    ASSERT_TRUE(scm_->create(script("Svc", reportingRunning())));
    ASSERT_TRUE(scm_->start("Svc"));
    ASSERT_TRUE(waitFor("Svc", ServiceState::Running));
    // A second start of a running service fails, as does a stop of a stopped one, each with its
    // own error.
    EXPECT_FALSE(scm_->start("Svc"));
    EXPECT_EQ(scm_->lastError(), ServiceError::AlreadyRunning);

    ASSERT_TRUE(scm_->stop("Svc"));
    EXPECT_TRUE(waitFor("Svc", ServiceState::Stopped));
    EXPECT_FALSE(scm_->stop("Svc"));
    EXPECT_EQ(scm_->lastError(), ServiceError::NotActive);
}

// The control panel of a user who is not root reads the service's state from a registry that root
// made under a tight umask, and learns that it may not start or stop it.
TEST_F(LocalServiceManagerTest, AnotherAccountReadsTheStateButMayNotStartOrStop) {
    if (!canSwitchAccounts())
        GTEST_SKIP() << "needs root and the account 65534";
    const fs::path registry = root_ / "tight" / "registry";
    // A 077 umask makes everything open creates private by default; the test then checks that
    // another account can still read the state.
    const mode_t before = ::umask(077);
    auto scm = LocalServiceManager::open(registry.string());
    ::umask(before);
    ASSERT_TRUE(scm);
    // Other accounts need search permission on root_ to reach the registry inside it.
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
    // The opener, running as root, may start and stop.
    EXPECT_TRUE(scm->callerMayStartAndStop());
    ASSERT_TRUE(scm->create(script("Reader", reportingRunning())));
    ASSERT_TRUE(scm->start("Reader"));
    for (int i = 0; i < 500 && scm->query("Reader") != ServiceState::Running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(scm->query("Reader"), ServiceState::Running);

    // The lambda runs under the second account, and its result comes back here; each failure has
    // its own number, spelled out in the message below.
    const int seen = runAs(kGroupMember, [&] {
        auto own = LocalServiceManager::open(registry.string());
        if (!own)
            return 10;
        if (own->callerMayStartAndStop())
            return 11;
        return own->query("Reader") == ServiceState::Running ? 0 : 12;
    });
    EXPECT_EQ(seen, 0) << "10: not opened, 11: may start and stop, 12: state not read";
    EXPECT_TRUE(scm->stop("Reader"));
    for (int i = 0; i < 500 && scm->query("Reader") != ServiceState::Stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(LocalServiceManagerTest, StartedProgramRunsDetachedWithTheRegistryInItsEnvironment) {
    // The script writes to a temporary file and renames it, so once out exists it is complete.
    fs::path out = root_ / "env.txt";
    // Fields 4 and 6 of /proc/PID/stat: the parent and the session.
    ASSERT_TRUE(scm_->create(
        script("Env", "set -- $(cat /proc/$$/stat)\necho \"$CORVANTIS_SCM_SERVICE $$ $4 $6\" > " +
                          out.string() + ".tmp; mv " + out.string() + ".tmp " + out.string() +
                          "\n" + reportingRunning())));
    ASSERT_TRUE(scm_->start("Env"));
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string service;
    long pid = 0, parent = 0, session = 0;
    // Reads the service name, the script's pid, its parent's pid and its session, in the order the
    // script wrote them.
    std::ifstream(out) >> service >> pid >> parent >> session;
    EXPECT_EQ(service, "Env");
    EXPECT_NE(session, ::getsid(0));  // out of the caller's session
    EXPECT_NE(parent, ::getpid());    // not a child of the caller
}

// A root service must not inherit the starter's session: a DISPLAY would have it put windows on
// that desktop as root, a loader variable would run code in it. It starts as systemd starts one:
// a fixed PATH, the documented test variables and nothing else, in `/`, with umask 022.
TEST_F(LocalServiceManagerTest, AServiceStartsWithACleanEnvironmentInTheRootFolder) {
    const fs::path out = root_ / "start.txt";
    ASSERT_TRUE(
        scm_->create(script("Clean",
                            "{ tr '\\0' '\\n' < /proc/$$/environ; echo \"cwd=$(pwd -P)\"; echo "
                            "\"umask=$(umask)\"; } > " +
                                out.string() + ".tmp; mv " + out.string() + ".tmp " + out.string() +
                                "\n" + reportingRunning())));
    // Variables a starter's session may carry; of these only CORVANTIS_EVENT_LOG may reach the
    // service, and PATH must be replaced by the fixed one.
    const std::pair<const char*, const char*> starters[] = {
        {"DISPLAY", ":7"},
        {"WAYLAND_DISPLAY", "wayland-1"},
        {"XAUTHORITY", "/home/u/.Xauthority"},
        {"HOME", "/home/u"},
        {"LD_LIBRARY_PATH", "/home/u/lib"},
        {"PATH", "/home/u/bin:/usr/bin"},
        {"CORVANTIS_EVENT_LOG", "/tmp/events.log"},
    };
    // Saves the runner's PATH so it can be restored after the start.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const auto& [name, value] : starters)
        ::setenv(name, value, 1);
    const fs::path startedIn = fs::current_path();
    // Starting from root_ with umask 077 ensures the expected `/` and 0022 cannot have come from
    // the caller.
    fs::current_path(root_);
    const mode_t startersMask = ::umask(077);
    const bool started = scm_->start("Clean");
    ::umask(startersMask);
    fs::current_path(startedIn);
    for (const auto& [name, value] : starters)
        ::unsetenv(name);
    ::setenv("PATH", path.c_str(), 1);
    // Asserted only after the environment, folder and umask are restored, so a failure cannot
    // leave them changed for later tests.
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitFor("Clean", ServiceState::Running));

    std::vector<std::string> lines;
    std::ifstream file(out);
    // Each variable arrives on its own line, since the NUL separators of /proc/PID/environ became
    // newlines, followed by the folder and umask lines.
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::vector<std::string> expected = {
        "CORVANTIS_EVENT_LOG=/tmp/events.log",
        "CORVANTIS_SCM_DIR=" + (root_ / "registry").string(),
        "CORVANTIS_SCM_SERVICE=Clean",
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "VESTRAL_DEVICE_DIR=" + (root_ / "devices").string(),
        "cwd=/",
        "umask=0022",
    };
    // The other documented variables pass as the test runner set them (CTest sets the shared
    // section's name).
    for (const char* name : {"CORVANTIS_PROGRAM_DIR", "CORVANTIS_DEBUG", "CORVANTIS_SHARED_NAME",
                             "CORVANTIS_PROMPT_SOCKET", "CORVANTIS_PROMPT", "CORVANTIS_SCM",
                             "CORVANTIS_SYSTEMD_UNIT_DIR", "CORVANTIS_LOG_ACCOUNT"}) {
        if (const char* value = std::getenv(name))
            expected.push_back(std::string(name) + "=" + value);
    }
    // Both sides are sorted because the order of the environment is not fixed.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// Top needs Mid and Base, Mid needs Base: Base starts once, first, and each dependency runs
// before its dependent starts.
TEST_F(LocalServiceManagerTest, DependenciesStartFirst) {
    fs::path order = root_ / "order.txt";
    // Each script appends its name to order.txt before reporting Running, so the file's lines
    // follow the start order.
    auto logged = [&](const char* name) {
        return reportingRunning(std::string("echo ") + name + " >> " + order.string() + "\n");
    };
    ASSERT_TRUE(scm_->create(script("Base", logged("Base"))));
    ServiceConfig mid = script("Mid", logged("Mid"));
    mid.dependencies = {"Base"};
    ASSERT_TRUE(scm_->create(mid));
    ServiceConfig top = script("Top", logged("Top"));
    top.dependencies = {"Mid", "Base"};
    ASSERT_TRUE(scm_->create(top));
    // start returns only after the dependencies run, so Base and Mid are already Running, while
    // Top itself may still be starting; the error number is printed on failure.
    ASSERT_TRUE(scm_->start("Top")) << static_cast<int>(scm_->lastError());
    EXPECT_EQ(scm_->query("Base"), ServiceState::Running);
    EXPECT_EQ(scm_->query("Mid"), ServiceState::Running);
    ASSERT_TRUE(waitFor("Top", ServiceState::Running));
    std::ifstream lines(order);
    std::vector<std::string> started;
    for (std::string line; lines >> line;)
        started.push_back(line);
    // Base appears once, although two services depend on it.
    EXPECT_EQ(started, (std::vector<std::string>{"Base", "Mid", "Top"}));
}

TEST_F(LocalServiceManagerTest, StartFailuresAreReported) {
    ServiceConfig missing = script("NeedsGhost", reportingRunning());
    // Ghost was never created, so the dependency cannot be started.
    missing.dependencies = {"Ghost"};
    ASSERT_TRUE(scm_->create(missing));
    EXPECT_FALSE(scm_->start("NeedsGhost"));
    EXPECT_EQ(scm_->lastError(), ServiceError::DependencyFailed);

    ServiceConfig disabled = script("Off", reportingRunning());
    disabled.startType = platform::StartType::Disabled;
    ASSERT_TRUE(scm_->create(disabled));
    EXPECT_FALSE(scm_->start("Off"));
    EXPECT_EQ(scm_->lastError(), ServiceError::Disabled);

    ServiceConfig absent;
    absent.name = "Absent";
    // Starting a program that does not exist fails with the system's ENOENT, read through
    // lastSystemError.
    absent.binaryPath = (root_ / "no-such-program").string();
    ASSERT_TRUE(scm_->create(absent));
    EXPECT_FALSE(scm_->start("Absent"));
    EXPECT_EQ(scm_->lastError(), ServiceError::SystemError);
    EXPECT_EQ(scm_->lastSystemError(), ENOENT);

    EXPECT_FALSE(scm_->start("Nobody"));
    EXPECT_EQ(scm_->lastError(), ServiceError::NotFound);

    // A service that exits at once still starts successfully and is later seen as Stopped.
    ASSERT_TRUE(scm_->create(script("Quits", "exit 0")));
    ASSERT_TRUE(scm_->start("Quits"));
    EXPECT_TRUE(waitFor("Quits", ServiceState::Stopped));
}

// A socket file bound at `path` that does not listen yet: a device that exists but refuses.
platform::UniqueFd boundOnly(const fs::path& path) {
    // Binding creates the socket file, but without listen each connection to it is refused.
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds; the address was zero-filled, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
}

// A kernel-driver service counts as running once every one of its devices accepts connections
// (a socket file that exists but does not listen is not enough), and as stopped when its process
// is gone; its start returns only then.
TEST_F(LocalServiceManagerTest, KernelDriverRunsOnceEveryDeviceAcceptsConnections) {
    fs::path control = root_ / "devices" / "CTL", monitor = root_ / "devices" / "MON";
    ServiceConfig driver = script("Drv", "exec sleep 30");
    driver.type = platform::ServiceType::KernelDriver;
    driver.devices = {"CTL", "MON"};
    ASSERT_TRUE(scm_->create(driver));
    int waits = 0;
    platform::UniqueFd controlSocket, monitorSocket;
    // Each wait of start calls this once and moves the devices one step: MON bound, both bound,
    // CTL listening, then both listening. Exactly four waits shows that no partial step counted as
    // running.
    scm_->setDependencyWait(std::chrono::milliseconds(5000), [&](std::chrono::milliseconds) {
        ++waits;
        if (waits == 1)
            monitorSocket = boundOnly(monitor);
        if (waits == 2)
            controlSocket = boundOnly(control);  // both exist now, neither listens
        if (waits == 3) {
            EXPECT_EQ(::listen(controlSocket.get(), 4), 0);
        }
        if (waits == 4) {
            EXPECT_EQ(::listen(monitorSocket.get(), 4), 0);
        }
    });
    ASSERT_TRUE(scm_->start("Drv"));
    EXPECT_EQ(waits, 4);
    EXPECT_EQ(scm_->query("Drv"), ServiceState::Running);

    // Sockets left behind by a driver that no longer serves them do not count.
    monitorSocket.reset();
    // The socket file stays behind after its descriptor closes, but connections are refused, so
    // the driver falls back to StartPending.
    EXPECT_EQ(scm_->query("Drv"), ServiceState::StartPending);
    fs::remove(monitor);
    // With the file gone as well, the driver still does not count as running.
    EXPECT_EQ(scm_->query("Drv"), ServiceState::StartPending);
    ASSERT_TRUE(scm_->stop("Drv"));
    EXPECT_TRUE(waitFor("Drv", ServiceState::Stopped));
    // Closes and removes CTL so the next driver finds no device left over from this one.
    controlSocket.reset();
    fs::remove(control);

    // Its process exits with status 1 and never brings up CTL, so its start must fail.
    ServiceConfig broken = script("Broken", "exit 1");
    broken.type = platform::ServiceType::KernelDriver;
    broken.devices = {"CTL"};
    ASSERT_TRUE(scm_->create(broken));
    // The callback is cleared, so nothing creates CTL during the wait.
    scm_->setDependencyWait(std::chrono::milliseconds(5000), nullptr);
    EXPECT_FALSE(scm_->start("Broken"));
}

// A service bound to a driver never reports running while the driver's process is gone: it is
// stopped and says so, and a start brings the driver back first.
TEST_F(LocalServiceManagerTest, ServiceStopsWhenItsDriversProcessIsGone) {
    ServiceConfig driver = script("Drv", "exec sleep 30");
    driver.type = platform::ServiceType::KernelDriver;
    ASSERT_TRUE(scm_->create(driver));
    ServiceConfig service = script("Svc", reportingRunning());
    service.dependencies = {"Drv"};
    ASSERT_TRUE(scm_->create(service));
    // Starting Svc starts its dependency Drv first.
    ASSERT_TRUE(scm_->start("Svc"));
    ASSERT_TRUE(waitFor("Svc", ServiceState::Running));

    ASSERT_TRUE(scm_->stop("Drv"));
    ASSERT_TRUE(waitFor("Drv", ServiceState::Stopped));
    // Just after the driver stops, Svc may still be on its way down; either state is accepted, but
    // never Running.
    auto state = scm_->query("Svc");
    EXPECT_TRUE(state == ServiceState::StopPending || state == ServiceState::Stopped);
    EXPECT_TRUE(waitFor("Svc", ServiceState::Stopped));

    // Starting Svc again brings Drv back, and Drv is Running by the time start returns.
    ASSERT_TRUE(scm_->start("Svc"));
    EXPECT_EQ(scm_->query("Drv"), ServiceState::Running);
    EXPECT_TRUE(waitFor("Svc", ServiceState::Running));
}

TEST_F(LocalServiceManagerTest, AdoptedProcessCountsAsTheService) {
    ServiceConfig config;
    config.name = "Adopted";
    config.type = platform::ServiceType::KernelDriver;
    config.binaryPath = "/bin/true";
    ASSERT_TRUE(scm_->create(config));
    // Adopts the test's own process id, so the service counts as Running even though start was
    // never called.
    ASSERT_TRUE(scm_->adoptProcess("Adopted", static_cast<int>(::getpid())));
    EXPECT_EQ(scm_->query("Adopted"), ServiceState::Running);
    // Process id 0 is refused.
    EXPECT_FALSE(scm_->adoptProcess("Adopted", 0));
}

}  // namespace
