/*
 * Checks SystemdServiceManager, which writes a ServiceConfig as a systemd unit file into a folder
 * it is given and runs systemctl through a runner handed to its constructor. FakeSystemctl
 * supplies that runner: it records every argument list and answers show with a state the test
 * picks, so each test can check both the unit text on disk and the exact systemctl calls in order.
 * The tests cover creating, reading back and refusing configs, querying, starting and stopping,
 * units that a package installs in a second folder, and the hardening lines each kind of unit must
 * or must not carry. The last test runs the real runProgram.
 */
#include "platform/systemd_service_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/program_runner.h"
#include "temp_dir.h"

namespace platform {
namespace {

// The base config every test starts from: its own process, automatic start, one dependency on
// VESTRAL. The driver configs below are copies with their name, type and dependencies changed.
ServiceConfig protectionService() {
    ServiceConfig config;
    config.name = "CorvantisSvc";
    config.displayName = "CorvantisSvc";
    config.type = ServiceType::OwnProcess;
    config.interactive = true;
    config.startType = StartType::Automatic;
    config.binaryPath = "/opt/corvantis/cvsvc";
    config.loadOrderGroup = "Extended Base";
    config.dependencies = {"VESTRAL"};
    return config;
}

// systemctl as a script: records its arguments and answers `show` with `activeState`; other
// calls exit with `exitCode` after printing `output`.
struct FakeSystemctl {
    // Every call is kept in order, show queries included, so the tests either clear the list first
    // or look only at calls.back().
    std::vector<std::vector<std::string>> calls;
    std::string activeState = "inactive";
    int exitCode = 0;
    std::string output;  // what start and stop print

    SystemdServiceManager::Runner runner() {
        return [this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            ProgramResult result;
            // argv[1] is the verb after "systemctl". show always succeeds and prints the state
            // with a trailing newline, and the query test shows that the manager still recognises
            // each state.
            if (argv.size() > 1 && argv[1] == "show") {
                result.exitCode = 0;
                result.output = activeState + "\n";
            } else {
                result.exitCode = exitCode;
                result.output = output;
            }
            return result;
        };
    }
};

// create writes "<name>.service" into the folder, and a second create with the same name fails
// with Exists.
TEST(SystemdServiceManagerTest, UnitKeepsTheWholeDefinition) {
    TempDir dir;
    FakeSystemctl systemctl;
    SystemdServiceManager scm(dir.path().string(), systemctl.runner());
    ASSERT_TRUE(scm.create(protectionService()));
    EXPECT_FALSE(scm.create(protectionService()));
    EXPECT_EQ(scm.lastError(), ServiceError::Exists);

    // config reads the unit file back. Every field is compared except the name, which is what was
    // used to look the unit up.
    auto back = scm.config("CorvantisSvc");
    ASSERT_TRUE(back);
    ServiceConfig expected = protectionService();
    EXPECT_EQ(back->displayName, expected.displayName);
    EXPECT_EQ(back->type, expected.type);
    EXPECT_EQ(back->interactive, expected.interactive);
    EXPECT_EQ(back->startType, expected.startType);
    EXPECT_EQ(back->binaryPath, expected.binaryPath);
    EXPECT_EQ(back->loadOrderGroup, expected.loadOrderGroup);
    EXPECT_EQ(back->dependencies, expected.dependencies);

    // The whole unit file is read into text so that single directive lines can be searched for,
    // each with its line end.
    std::ifstream unit(dir.file("CorvantisSvc.service"));
    std::string text((std::istreambuf_iterator<char>(unit)), {});
    for (const char* line :
         {"BindsTo=VESTRAL.service\n", "After=VESTRAL.service\n", "Type=notify\n",
          "ExecStart=/opt/corvantis/cvsvc\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // An automatic service is enabled after the reload.
    ASSERT_GE(systemctl.calls.size(), 2u);
    EXPECT_EQ(systemctl.calls[0], (std::vector<std::string>{"systemctl", "daemon-reload"}));
    EXPECT_EQ(systemctl.calls[1],
              (std::vector<std::string>{"systemctl", "enable", "CorvantisSvc.service"}));
}

// Each change would let a value escape its line or its folder: a path that climbs out, an empty
// name, a newline that adds a directive or a section, or a space that splits the dependency list.
TEST(SystemdServiceManagerTest, RefusesNamesAndValuesThatWouldChangeTheUnit) {
    TempDir dir;
    FakeSystemctl systemctl;
    SystemdServiceManager scm(dir.path().string(), systemctl.runner());
    // Lambdas that capture nothing convert to plain function pointers, so they can all share one
    // vector type.
    for (auto change : std::vector<void (*)(ServiceConfig&)>{
             [](ServiceConfig& c) { c.name = "../x"; },
             [](ServiceConfig& c) { c.name = ""; },
             [](ServiceConfig& c) { c.binaryPath = "/bin/true\nExecStartPre=/bin/evil"; },
             [](ServiceConfig& c) { c.displayName = "a\n[Service]"; },
             [](ServiceConfig& c) { c.dependencies = {"x y"}; },
         }) {
        ServiceConfig config = protectionService();
        change(config);
        EXPECT_FALSE(scm.create(config));
        EXPECT_EQ(scm.lastError(), ServiceError::BadConfig);
    }
    // Not even a daemon-reload was run, so each refusal came before systemctl was called at all.
    EXPECT_TRUE(systemctl.calls.empty());
}

TEST(SystemdServiceManagerTest, StatesFollowTheUnitsActiveState) {
    TempDir dir;
    FakeSystemctl systemctl;
    SystemdServiceManager scm(dir.path().string(), systemctl.runner());
    EXPECT_FALSE(scm.query("CorvantisSvc"));
    EXPECT_EQ(scm.lastError(), ServiceError::NotFound);
    ASSERT_TRUE(scm.create(protectionService()));
    // Two states map to Running and two to Stopped; activating and deactivating each have a
    // pending state of their own.
    const std::pair<const char*, ServiceState> cases[] = {
        {"active", ServiceState::Running},          {"reloading", ServiceState::Running},
        {"activating", ServiceState::StartPending}, {"deactivating", ServiceState::StopPending},
        {"inactive", ServiceState::Stopped},        {"failed", ServiceState::Stopped},
    };
    for (const auto& [text, state] : cases) {
        systemctl.activeState = text;
        EXPECT_EQ(scm.query("CorvantisSvc"), state) << text;
    }

    // Start needs the dependency's unit; a running service is not started again.
    systemctl.activeState = "inactive";
    // Without a unit for VESTRAL, start fails with DependencyFailed. Creating that unit is enough,
    // because the fake reports every unit as inactive, the driver included.
    EXPECT_FALSE(scm.start("CorvantisSvc"));
    EXPECT_EQ(scm.lastError(), ServiceError::DependencyFailed);
    ServiceConfig driver = protectionService();
    driver.name = "VESTRAL";
    driver.type = ServiceType::KernelDriver;
    driver.dependencies.clear();
    ASSERT_TRUE(scm.create(driver));
    // The list is cleared so that calls.back() below is the start call and not create's reload or
    // enable.
    systemctl.calls.clear();
    EXPECT_TRUE(scm.start("CorvantisSvc"));
    // The service starts with --no-block, but the driver below starts without it, so systemctl
    // waits for the driver's start job and not for the service's.
    EXPECT_EQ(systemctl.calls.back(), (std::vector<std::string>{"systemctl", "start", "--no-block",
                                                                "CorvantisSvc.service"}));
    EXPECT_TRUE(scm.start("VESTRAL"));
    EXPECT_EQ(systemctl.calls.back(),
              (std::vector<std::string>{"systemctl", "start", "VESTRAL.service"}));
    systemctl.activeState = "active";
    // With the state at active, start is refused with AlreadyRunning, and with the state at
    // inactive, stop is refused with NotActive.
    EXPECT_FALSE(scm.start("CorvantisSvc"));
    EXPECT_EQ(scm.lastError(), ServiceError::AlreadyRunning);
    EXPECT_TRUE(scm.stop("CorvantisSvc"));
    systemctl.activeState = "inactive";
    EXPECT_FALSE(scm.stop("CorvantisSvc"));
    EXPECT_EQ(scm.lastError(), ServiceError::NotActive);

    // After remove the unit can no longer be found.
    EXPECT_TRUE(scm.remove("CorvantisSvc"));
    EXPECT_FALSE(scm.exists("CorvantisSvc"));
}

// The Debian package installs its units under /lib/systemd/system: cvsvc finds, starts and stops
// them like its own, installs nothing over them, and leaves their removal to the package. A unit
// in the unit folder wins, as it does for systemd.
TEST(SystemdServiceManagerTest, PackagedUnitsAreUsedButNotRemoved) {
    // `own` is the manager's unit folder, and `packaged` is given as the extra folder in the
    // constructor's third argument.
    TempDir own;
    TempDir packaged;
    FakeSystemctl systemctl;
    ServiceConfig svc = protectionService();
    ServiceConfig driver = protectionService();
    driver.name = "VESTRAL";
    driver.type = ServiceType::KernelDriver;
    driver.binaryPath = "/opt/corvantis/vestrald";
    driver.dependencies.clear();
    // unitText renders a config as unit text, so the packaged files hold exactly what the manager
    // would write for these configs.
    for (const ServiceConfig& config : {svc, driver})
        writeWholeFile(packaged.file(config.name + ".service"),
                       SystemdServiceManager::unitText(config));
    SystemdServiceManager scm(own.path().string(), systemctl.runner(), {packaged.path().string()});

    EXPECT_TRUE(scm.exists("CorvantisSvc"));
    auto read = scm.config("CorvantisSvc");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->binaryPath, svc.binaryPath);
    EXPECT_EQ(read->dependencies, svc.dependencies);
    // A name that exists only in the package folder still counts as existing, so create refuses
    // it.
    EXPECT_FALSE(scm.create(svc));
    EXPECT_EQ(scm.lastError(), ServiceError::Exists);
    EXPECT_TRUE(scm.start("CorvantisSvc"));
    EXPECT_EQ(systemctl.calls.back(), (std::vector<std::string>{"systemctl", "start", "--no-block",
                                                                "CorvantisSvc.service"}));
    systemctl.activeState = "active";
    EXPECT_TRUE(scm.stop("CorvantisSvc"));
    EXPECT_TRUE(scm.packageOwned("CorvantisSvc"));

    systemctl.calls.clear();
    // remove refuses with PackageOwned, runs no systemctl call and leaves the packaged file where
    // it is.
    EXPECT_FALSE(scm.remove("CorvantisSvc"));
    EXPECT_EQ(scm.lastError(), ServiceError::PackageOwned);
    EXPECT_TRUE(systemctl.calls.empty());
    EXPECT_TRUE(std::filesystem::exists(packaged.file("CorvantisSvc.service")));

    // A unit of the same name in the own folder now comes first: config reads its binaryPath and
    // packageOwned is false. remove deletes only that copy, after which config falls back to the
    // packaged unit.
    ServiceConfig local = svc;
    local.binaryPath = "/usr/local/corvantis/cvsvc";
    writeWholeFile(own.file("CorvantisSvc.service"), SystemdServiceManager::unitText(local));
    EXPECT_EQ(scm.config("CorvantisSvc")->binaryPath, local.binaryPath);
    EXPECT_FALSE(scm.packageOwned("CorvantisSvc"));
    EXPECT_TRUE(scm.remove("CorvantisSvc"));
    EXPECT_EQ(scm.config("CorvantisSvc")->binaryPath, svc.binaryPath);
}

// fanotify marks, the paths read back from event descriptors and the engine's mount table are
// only right in the machine's own mount namespace: no unit option may give a service its own.
TEST(SystemdServiceManagerTest, UnitsKeepTheMachinesMountNamespace) {
    // Both the service type and the driver type are checked, so neither kind of unit may carry any
    // of the listed keys.
    ServiceConfig driver = protectionService();
    driver.type = ServiceType::KernelDriver;
    for (const ServiceConfig& config : {protectionService(), driver}) {
        std::string text = SystemdServiceManager::unitText(config);
        for (const char* key :
             {"ProtectSystem=", "ProtectHome=", "PrivateTmp=", "PrivateDevices=",
              "ProtectKernelTunables=", "ProtectKernelModules=", "ProtectKernelLogs=",
              "ProtectControlGroups=", "ProtectProc=", "ProcSubset=", "ReadOnlyPaths=",
              "ReadWritePaths=", "InaccessiblePaths=", "TemporaryFileSystem=", "BindPaths=",
              "RootDirectory=", "DynamicUser="})
            EXPECT_EQ(text.find(key), std::string::npos) << config.name << ": " << key;
        // Both kinds of unit must carry NoNewPrivileges=yes.
        EXPECT_NE(text.find("NoNewPrivileges=yes\n"), std::string::npos);
        // Said outright, which also keeps PrivateNetwork= from implying mounts of its own.
        EXPECT_NE(text.find("\nPrivateMounts=no\n"), std::string::npos);
    }
}

// A start or stop that polkit refuses says so at once; other failures stay system errors.
TEST(SystemdServiceManagerTest, RefusalsByPolkitAreTold) {
    // The dependency is cleared so that start is not refused for a missing VESTRAL unit before
    // systemctl is even run.
    TempDir dir;
    FakeSystemctl systemctl;
    SystemdServiceManager scm(dir.path().string(), systemctl.runner());
    ServiceConfig svc = protectionService();
    svc.dependencies.clear();
    ASSERT_TRUE(scm.create(svc));
    // All three outputs come with exit code 1, so the difference between AccessDenied and
    // SystemError rests only on the printed text; a masked unit stays a system error.
    const std::pair<const char*, ServiceError> cases[] = {
        {"Failed to stop CorvantisSvc.service: Access denied\nSee system logs and 'systemctl "
         "status CorvantisSvc.service' for details.\n",
         ServiceError::AccessDenied},
        {"Failed to start CorvantisSvc.service: Interactive authentication required.\n",
         ServiceError::AccessDenied},
        {"Failed to start CorvantisSvc.service: Unit CorvantisSvc.service is masked.\n",
         ServiceError::SystemError},
    };
    systemctl.exitCode = 1;
    for (const auto& [printed, error] : cases) {
        systemctl.output = printed;
        // The state is set before each call, so start and stop both reach systemctl instead of
        // stopping at AlreadyRunning or NotActive.
        systemctl.activeState = "inactive";
        EXPECT_FALSE(scm.start("CorvantisSvc")) << printed;
        EXPECT_EQ(scm.lastError(), error) << printed;
        systemctl.activeState = "active";
        EXPECT_FALSE(scm.stop("CorvantisSvc")) << printed;
        EXPECT_EQ(scm.lastError(), error) << printed;
    }
}

// The units bind the service to its driver and carry the restrictions, each with its reason.
TEST(SystemdServiceManagerTest, UnitsBindTheServiceToItsDriverAndRestrictBoth) {
    ServiceConfig driver = protectionService();
    driver.name = "VESTRAL";
    driver.type = ServiceType::KernelDriver;
    driver.dependencies.clear();
    std::string service = SystemdServiceManager::unitText(protectionService());
    std::string filter = SystemdServiceManager::unitText(driver);
    // The service is tied to the driver with BindsTo, which the first test finds, and not with
    // Requires; the driver's unit has no binding of its own.
    EXPECT_EQ(service.find("Requires="), std::string::npos);
    EXPECT_EQ(filter.find("BindsTo="), std::string::npos);
    // ... and comes back when the driver is restarted: enabled, the driver wants it.
    EXPECT_NE(service.find("\nWantedBy=VESTRAL.service\n"), std::string::npos);
    // Only the service is wanted by the driver, never the other way round.
    EXPECT_EQ(filter.find("WantedBy=VESTRAL"), std::string::npos);
    for (const std::string* text : {&service, &filter}) {
        // Lines that both kinds of unit must carry, each searched for with the line end before it
        // so that only a whole directive line matches.
        for (const char* line : {"\nStartLimitIntervalSec=0\n",
                                 "\nCapabilityBoundingSet=", "\nSystemCallFilter=@system-service",
                                 "\nRuntimeDirectory=", "\nLogLevelMax=info\n"})
            EXPECT_NE(text->find(line), std::string::npos) << line << " in\n" << *text;
        // Every restriction comes with its reason on the line above.
        std::istringstream lines(*text);
        // The hardening part starts at the line "PrivateMounts=no" and ends at the first line that
        // begins with "X-Corvantis". Inside it, every line that is neither empty nor a comment
        // must come straight after a line that begins with "# ". The start line counts as well,
        // since inHardening is set before it is checked.
        std::string previous, line;
        bool inHardening = false;
        while (std::getline(lines, line)) {
            inHardening = inHardening || line == "PrivateMounts=no";
            if (inHardening && line.rfind("X-Corvantis", 0) == 0)
                break;
            if (inHardening && !line.empty() && line[0] != '#') {
                EXPECT_EQ(previous.rfind("# ", 0), 0u) << "no reason above " << line;
            }
            previous = line;
        }
        // Proves the "PrivateMounts=no" line was found; without it the loop would have checked
        // nothing.
        EXPECT_TRUE(inHardening);
    }
    // The first system-call filter is the allow list; the deny list only narrows it (the other
    // way round, the allowed calls would merely be taken off a deny list).
    for (const std::string* text : {&service, &filter}) {
        size_t allowed = text->find("\nSystemCallFilter=@system-service");
        size_t denied = text->find("\nSystemCallFilter=~");
        EXPECT_LT(allowed, denied);
        // The first SystemCallFilter line of all must be the allow list, so no other filter line
        // may come before it.
        EXPECT_EQ(text->find("\nSystemCallFilter="), allowed);
    }
    // Only the driver marks file systems; only the service may take another account's identity.
    EXPECT_NE(filter.find("fanotify_init fanotify_mark"), std::string::npos);
    EXPECT_EQ(service.find("fanotify"), std::string::npos);
    EXPECT_EQ(filter.find("CAP_SETUID"), std::string::npos);
    EXPECT_NE(service.find("CAP_SETUID CAP_SETGID"), std::string::npos);
    EXPECT_NE(filter.find("\nPrivateNetwork=yes\n"), std::string::npos);
    EXPECT_EQ(service.find("PrivateNetwork="), std::string::npos);

    // The binding reads back as the dependency.
    auto back = SystemdServiceManager::parseUnit("CorvantisSvc", service);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dependencies, std::vector<std::string>{"VESTRAL"});
}

// systemd's own checker accepts the units we write (where systemd-analyze is installed).
TEST(SystemdServiceManagerTest, UnitsPassSystemdAnalyzeVerify) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    TempDir dir;
    FakeSystemctl systemctl;
    SystemdServiceManager scm(dir.path().string(), systemctl.runner());
    ServiceConfig driver = protectionService();
    driver.name = "VESTRAL";
    driver.type = ServiceType::KernelDriver;
    // /bin/true exists, so verify's check on each ExecStart program finds a real executable.
    driver.binaryPath = "/bin/true";
    driver.dependencies.clear();
    ServiceConfig svc = protectionService();
    svc.binaryPath = "/bin/true";
    ASSERT_TRUE(scm.create(driver));
    ASSERT_TRUE(scm.create(svc));
    // --man=no leaves out the check on documentation pages; the output is searched for "Unknown
    // key" as well, so a warning about an unknown key fails the test even when the exit code is 0.
    ProgramResult verified =
        runProgram({"systemd-analyze", "verify", "--man=no", dir.file("VESTRAL.service"),
                    dir.file("CorvantisSvc.service")});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(verified.output.find("Unknown key"), std::string::npos) << verified.output;
}

// output holds what the program printed to standard output and to standard error, in that order,
// and a program that cannot be run gives exit code -1.
TEST(ProgramRunnerTest, CollectsOutputAndExitCode) {
    ProgramResult printed = runProgram({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(printed.exitCode, 3);
    EXPECT_EQ(printed.output, "out\nerr\n");
    EXPECT_EQ(runProgram({"/nonexistent/program"}).exitCode, -1);
}

}  // namespace
}  // namespace platform
