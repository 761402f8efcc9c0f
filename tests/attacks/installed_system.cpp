/*
 * Prepares and removes the fixture. As root, in a mount namespace of its own, it mounts a tmpfs
 * holding the protected folder, installs the programs, and enters the driver and the service into
 * a local service manager kept under the test's folder. SetUp's order matters: the private root
 * mount comes before the tmpfs, and the driver definition is created before installServices.
 * TearDown undoes only the steps that its handle and flags show were done.
 */
#include "installed_system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "installed_layout.h"
#include "mount_namespace.h"
#include "platform/ascii_text.h"
#include "platform/local_time.h"
#include "service/service_install.h"

namespace attacks {

using namespace std::chrono_literals;

void InstalledSystem::SetUp() {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (fanotify, mounts, other accounts)";
    const struct passwd* nobody = ::getpwuid(kNobody);
    if (nobody == nullptr)
        GTEST_SKIP() << "the machine has no account " << kNobody << " to write the logs as";
    logUid_ = nobody->pw_uid;
    logGid_ = nobody->pw_gid;
    ::setenv("CORVANTIS_LOG_ACCOUNT", nobody->pw_name, 1);
    if (std::string why = test_support::enterOwnMountNamespace(); !why.empty())
        GTEST_SKIP() << why;
    // Recursive private propagation keeps the tmpfs mount from reaching the namespace the test
    // process started in.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);

    // Other accounts may pass through the test's folder to the tmpfs, as through "/".
    fs::permissions(work_.path(), fs::perms(0755));
    root_ = work_.path() / "fs";
    fs::create_directories(root_);
    ASSERT_EQ(::mount("corvantis-attacks", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                      "size=16m,mode=755"),
              0)
        << std::strerror(errno);
    // Set only after the mount succeeded, so TearDown unmounts only what was mounted.
    mounted_ = true;
    folder_ = root_ / "prot";
    fs::create_directories(folder_);
    writeWholeFile(folder_ / "a.txt", "secret");

    // The installed layout: the programs and the engine in one folder.
    program_ = work_.path() / "program";
    test_support::installPrograms(program_, CORVANTIS_BIN_DIR, FAKE_PROMPT_PATH);
    for (const char* tool : {"allowedtool", "othertool"})
        fs::copy_file(OPENER_PATH, work_.path() / tool);

    scmDir_ = test_support::useLocalServices(work_.path());
    // The process id keeps test processes that run at once from sharing one name; TearDown unlinks
    // it under /dev/shm.
    sharedName_ = "/corvantis-attacks-" + std::to_string(::getpid());
    ::setenv("CORVANTIS_SHARED_NAME", sharedName_.c_str(), 1);
    ::unsetenv("CORVANTIS_PROGRAM_DIR");
    // The service and the test name the day alike.
    ::unsetenv("TZ");
    ::tzset();

    scm_ = platform::LocalServiceManager::open(scmDir_.string());
    ASSERT_TRUE(scm_);
    // The driver service watches the test's tmpfs only.
    platform::ServiceConfig driver = service::driverDefinition(program_.string() + "/");
    driver.binaryPath += " --allow-mount " + root_.string();
    // Created first, with the extra argument: installServices skips definitions that exist, so it
    // keeps this one and adds only the service.
    ASSERT_TRUE(scm_->create(driver));
    std::string message;
    ASSERT_TRUE(service::installServices(*scm_, program_.string() + "/", message)) << message;
}

void InstalledSystem::TearDown() {
    if (scm_) {
        std::string message;
        // The result is ignored so that teardown always goes on to unmount.
        service::uninstallServices(*scm_, 30s, message);
    }
    if (mounted_)
        ::umount2(root_.c_str(), MNT_DETACH);
    if (!sharedName_.empty())
        ::unlink(("/dev/shm" + sharedName_).c_str());
}

void InstalledSystem::writeIni(const std::string& advanced, const std::string& protection) {
    writeWholeFile(program_ / "Corvantis.ini",
                   "[Advanced]\n" + advanced + "[protection]\n" + protection);
}

std::string InstalledSystem::item() const {
    return platform::upperAscii(folder_.string()) + "/*=ALLOWEDTOOL:\n";
}

void InstalledSystem::start() {
    std::string message;
    ASSERT_TRUE(service::startService(*scm_, 60s, message)) << message << "\nevent log:\n"
                                                            << eventLog();
}

void InstalledSystem::stop() {
    std::string message;
    ASSERT_TRUE(service::stopService(*scm_, 60s, message)) << message;
}

int InstalledSystem::openAs(const char* tool, const fs::path& path, const char* mode) {
    return run({(work_.path() / tool).string(), path.string(), mode});
}

std::string InstalledSystem::eventLog() const {
    return readWholeFile(work_.path() / "events.log");
}

pid_t InstalledSystem::servicePid(const std::string& name) const {
    pid_t pid = -1;
    // Stays -1 when the pid file cannot be opened; callers check that it is above 0.
    std::ifstream(scmDir_ / (name + ".pid")) >> pid;
    return pid;
}

std::string InstalledSystem::todaysLogName() {
    const platform::SystemTime today =
        platform::localCalendarTime(static_cast<int64_t>(std::time(nullptr)));
    // 48 bytes hold the name even when each number takes its widest unsigned form.
    char name[48];
    std::snprintf(name, sizeof(name), "CVLOG-%04u-%02u-%02u.txt", unsigned{today.year},
                  unsigned{today.month}, unsigned{today.day});
    return name;
}

}  // namespace attacks
