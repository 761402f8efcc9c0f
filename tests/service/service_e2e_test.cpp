// Protection end to end: the installed programs (cvsvc, the engine, vestrald) started through the
// built-in service manager protect a folder on a private tmpfs. A permitted program reads, a
// copy of the same program under another name is refused, the refusal reaches the day's log, the
// stop writes the table back without undoing a list saved meanwhile, executable protection
// follows TjDfd, and a question goes to the desktop's prompt agent, whose "always allow" lets the
// program in and reaches the saved table.
//
// Needs root (fanotify, mounts): the test process moves into a mount namespace of its own, mounts
// the tmpfs there and has vestrald watch that file system only; everything ends with the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "installed_layout.h"
#include "mount_namespace.h"
#include "platform/ascii_text.h"
#include "platform/local_service_manager.h"
#include "real_smtp_server.h"
#include "service/service_install.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::eventually;
using test_support::run;

// A quoted-printable body with its soft line breaks ("=" at a line's end) undone.
std::string withoutSoftLineBreaks(std::string text) {
    for (const char* soft : {"=\r\n", "=\n"}) {
        for (size_t at; (at = text.find(soft)) != std::string::npos;)
            text.erase(at, std::strlen(soft));
    }
    return text;
}

class ServiceEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (fanotify and mounts)";
        if (std::string why = test_support::enterOwnMountNamespace(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);

        root_ = work_.path() / "fs";
        fs::create_directories(root_);
        ASSERT_EQ(
            ::mount("corvantis-svc-e2e", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m"),
            0)
            << std::strerror(errno);
        mounted_ = true;
        folder_ = root_ / "prot";
        fs::create_directories(folder_);
        writeWholeFile(folder_ / "a.txt", "secret");

        // The installed layout: the programs and the engine in one folder.
        program_ = work_.path() / "program";
        test_support::installPrograms(program_, CORVANTIS_BIN_DIR, FAKE_PROMPT_PATH);
        for (const char* tool : {"allowedtool", "othertool"})
            fs::copy_file(OPENER_PATH, work_.path() / tool);

        const std::string scmDir = test_support::useLocalServices(work_.path());
        sharedName_ = "/corvantis-svc-e2e-" + std::to_string(::getpid());
        ::setenv("CORVANTIS_SHARED_NAME", sharedName_.c_str(), 1);
        ::unsetenv("CORVANTIS_PROGRAM_DIR");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");

        scm_ = platform::LocalServiceManager::open(scmDir);
        ASSERT_TRUE(scm_);
        // The driver service watches the test's tmpfs only; the installation keeps it as it is.
        platform::ServiceConfig driver = service::driverDefinition(program_.string() + "/");
        driver.binaryPath += " --allow-mount " + root_.string();
        ASSERT_TRUE(scm_->create(driver));
        std::string message;
        ASSERT_TRUE(service::installServices(*scm_, program_.string() + "/", message)) << message;
    }

    void TearDown() override {
        if (agent_ > 0) {
            ::kill(agent_, SIGTERM);
            ::waitpid(agent_, nullptr, 0);
        }
        if (scm_) {
            std::string message;
            service::uninstallServices(*scm_, 30s, message);
        }
        if (mounted_)
            ::umount2(root_.c_str(), MNT_DETACH);
        if (!sharedName_.empty())
            ::unlink(("/dev/shm" + sharedName_).c_str());
    }

    void writeIni(const std::string& advanced, const std::string& protection) {
        writeWholeFile(program_ / "Corvantis.ini",
                       "[Advanced]\n" + advanced + "[protection]\n" + protection);
    }
    std::string item() const { return platform::upperAscii(folder_.string()) + "/*"; }

    void start() {
        std::string message;
        ASSERT_TRUE(service::startService(*scm_, 60s, message)) << message << "\nevent log:\n"
                                                                << eventLog();
    }
    void stop() {
        std::string message;
        ASSERT_TRUE(service::stopService(*scm_, 60s, message)) << message;
    }

    // The exit code of opening `path` as the program `tool`: 0 or the errno value.
    int openAs(const char* tool, const fs::path& path, const char* mode = "r") {
        return run({(work_.path() / tool).string(), path.string(), mode});
    }
    std::string eventLog() { return readWholeFile(work_.path() / "events.log"); }
    std::string logText() {
        std::string text;
        if (fs::exists(program_ / "WarnLog"))
            for (const auto& entry : fs::directory_iterator(program_ / "WarnLog"))
                text += readWholeFile(entry.path());
        return text;
    }

    // Starts the desktop session's prompt agent (the stand-in dialog program), answering every
    // question with `action` and "Remeber and always allow" set as `remember`, and waits until it
    // has connected. A question asked before that finds nobody to show the dialog and is refused
    // this once.
    void startAgent(const char* action, const char* remember) {
        const std::string program = (program_ / "cvprompt").string();
        const fs::path output = work_.path() / "agent.out";
        agent_ = ::fork();
        if (agent_ == 0) {
            int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::setenv("FAKE_PROMPT_ACTION", action, 1);
            ::setenv("FAKE_PROMPT_REMEMBER", remember, 1);
            ::execl(program.c_str(), program.c_str(), "--agent", nullptr);
            ::_exit(127);
        }
        ASSERT_GT(agent_, 0);
        ASSERT_TRUE(eventually([&] {
            return fs::exists(output) && readWholeFile(output).find("connected") == 0;
        })) << readWholeFile(output);
    }

    TempDir work_;
    pid_t agent_ = -1;
    fs::path root_, folder_, program_;
    std::string sharedName_;
    bool mounted_ = false;
    std::unique_ptr<platform::LocalServiceManager> scm_;
};

TEST_F(ServiceEndToEnd, APermittedProgramReadsAndAnotherIsRefusedLoggedAndMailed) {
    const fs::path spool = work_.path() / "spool";
    fs::create_directories(spool);
    mail::test::RealSmtpServer server(spool, "plain", "", "", "alerts@example.com", "pass word");
    ASSERT_TRUE(server.ready()) << "the SMTP test server did not start: /usr/bin/python3 with "
                                   "python3-aiosmtpd is needed (scripts/install-deps installs it)";
    writeIni("DataAlert=NO\nTjDfd=YES\nMailLog=YES\nMailServer=127.0.0.1\nMailPort=" +
                 std::to_string(server.port()) +
                 // The stock server here offers no TLS: the login goes in the clear only with NONE.
                 "\nMailSecurity=NONE\nMailUser=alerts@example.com\nMailPass=pass word"
                 "\nMailAddr=ops@example.com\n",
             item() + "=ALLOWEDTOOL:\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(eventLog().find("INFORMATION\tCorvantisSvc\tCorvantis protection service started."),
              std::string::npos)
        << eventLog();

    EXPECT_EQ(openAs("allowedtool", folder_ / "a.txt"), 0);
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), EPERM);
    const std::string line = ", Operation denied: Process othertool tried to access file " +
                             (folder_ / "a.txt").string() + ".\r\n";
    EXPECT_TRUE(eventually([&] { return logText().find(line) != std::string::npos; }))
        << "log: " << logText();
    // The first warning goes out by mail at once.
    EXPECT_EQ(mail::test::waitForMessage(spool, 1),
              (std::vector<std::string>{"alerts@example.com", "ops@example.com", "-"}));
    EXPECT_NE(withoutSoftLineBreaks(readWholeFile(spool / "1.eml")).find(line), std::string::npos)
        << readWholeFile(spool / "1.eml");

    // Executable protection on: a new executable name is refused without asking.
    EXPECT_EQ(openAs("allowedtool", root_ / "new.exe", "c"), EPERM);
    EXPECT_FALSE(fs::exists(root_ / "new.exe"));

    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_NE(eventLog().find("INFORMATION\tCorvantisSvc\tCorvantis protection service stopped."),
              std::string::npos);
    // Protection ended with the service.
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), 0);
}

TEST_F(ServiceEndToEnd, AListSavedBeforeARestartIsTheOneInEffect) {
    writeIni("DataAlert=NO\nTjDfd=NO\n", item() + "=ALLOWEDTOOL:\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), EPERM);
    // Executable protection off: creating an executable name passes.
    EXPECT_EQ(openAs("othertool", root_ / "new.exe", "c"), 0);

    // The control panel saves a list that permits othertool too, then restarts the service.
    writeIni("DataAlert=NO\nTjDfd=NO\n", item() + "=ALLOWEDTOOL:OTHERTOOL:\n");
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_NE(readWholeFile(program_ / "Corvantis.ini").find(item() + "=ALLOWEDTOOL:OTHERTOOL:"),
              std::string::npos)
        << readWholeFile(program_ / "Corvantis.ini");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), 0);
    ASSERT_NO_FATAL_FAILURE(stop());
}

TEST_F(ServiceEndToEnd, AnAgentsAlwaysAllowLetsTheOpenPassAndReachesTheTable) {
    writeIni("DataAlert=YES\nTjDfd=NO\n", item() + "=ALLOWEDTOOL:\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(startAgent("allow", "1"));

    // The question goes to the agent, whose "always allow" lets the open through.
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), 0) << "warning log:\n" << logText();
    // The decision stays: the next open is not asked again and passes.
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), 0);
    // The item's value in the file lists the program by its full path soon after the answer,
    // not only at the stop.
    const std::string listed =
        "=ALLOWEDTOOL:" + fs::canonical(work_.path() / "othertool").string() + ":";
    EXPECT_TRUE(eventually([&] {
        return readWholeFile(program_ / "Corvantis.ini").find(listed) != std::string::npos;
    })) << readWholeFile(program_ / "Corvantis.ini");
    ASSERT_NO_FATAL_FAILURE(stop());
}

// The control panel's Save and restart after an "always allow": the program it removed stays
// removed through the stop, and the next start asks about it again.
TEST_F(ServiceEndToEnd, AProgramRemovedAfterAnAlwaysAllowStaysRemovedOverARestart) {
    writeIni("DataAlert=YES\nTjDfd=NO\n", item() + "=ALLOWEDTOOL:\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(startAgent("allow", "1"));
    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), 0) << "warning log:\n" << logText();
    const std::string program = fs::canonical(work_.path() / "othertool").string();
    ASSERT_TRUE(eventually([&] {
        return readWholeFile(program_ / "Corvantis.ini").find("=ALLOWEDTOOL:" + program + ":") !=
               std::string::npos;
    })) << readWholeFile(program_ / "Corvantis.ini");

    writeIni("DataAlert=NO\nTjDfd=NO\n", item() + "=ALLOWEDTOOL:\n");
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_EQ(readWholeFile(program_ / "Corvantis.ini").find(program), std::string::npos)
        << readWholeFile(program_ / "Corvantis.ini");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(openAs("othertool", folder_ / "a.txt"), 0) << "refused again after the restart";
    ASSERT_NO_FATAL_FAILURE(stop());
}

}  // namespace
