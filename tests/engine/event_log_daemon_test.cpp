// The whole road of a file event on a real system: the real vestrald on a private tmpfs denies an
// open by a program that the protected folder does not permit, the engine's event capture thread
// reads the event, the day's warning log gets the "Operation denied:" line, and the alert mail
// carries it to a real SMTP server on 127.0.0.1 (Debian's aiosmtpd).
//
// Needs root (fanotify, mounts): the test process moves into a mount namespace of its own, mounts
// the tmpfs there and lets vestrald watch that file system only; everything ends with the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine_api.h"
#include "mount_namespace.h"
#include "platform/ascii_text.h"
#include "platform/device_channel.h"
#include "platform/shared_memory.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kUser[] = "alice@example.com";
constexpr char kPassword[] = "s3cret pass";

pid_t forkExec(const std::vector<std::string>& args, int in = -1, int out = -1) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (in >= 0)
            ::dup2(in, 0);
        if (out >= 0)
            ::dup2(out, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

uint16_t freeLocalPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

using test_support::eventually;

class EventLogOnRealDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (fanotify and mounts)";
        if (std::string why = test_support::enterOwnMountNamespace(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);

        root_ = work_.path() / "fs";
        fs::create_directories(root_);
        ASSERT_EQ(::mount("corvantis-e2e", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m"),
                  0)
            << std::strerror(errno);
        mounted_ = true;
        for (const char* sub : {"devices", "program", "spool", "bin"})
            fs::create_directories(work_.path() / sub);
        program_ = work_.path() / "program";
        ::setenv("CORVANTIS_PROGRAM_DIR", program_.c_str(), 1);
        // The engine's shared section of this run only, removed at the end.
        sharedName_ = "/corvantis-e2e-" + std::to_string(::getpid());
        ::setenv("CORVANTIS_SHARED_NAME", sharedName_.c_str(), 1);
        startSmtpServer();
        startDaemon();
    }

    void TearDown() override {
        engine_.reset();  // its thread stops before the driver goes
        for (pid_t pid : {daemon_, smtp_}) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (mounted_)
            ::umount2(root_.c_str(), MNT_DETACH);
        if (!sharedName_.empty())
            platform::SharedMemory::remove(sharedName_);
    }

    void startSmtpServer() {
        port_ = freeLocalPort();
        ASSERT_NE(port_, 0);
        int input[2], output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        smtp_ = forkExec({"/usr/bin/python3", MAIL_SMTP_SERVER_SCRIPT, std::to_string(port_),
                          (work_.path() / "spool").string(), kUser, kPassword, "plain"},
                         input[0], output[1]);
        ::close(input[0]);
        ::close(output[1]);
        smtpInput_.reset(input[1]);
        std::string seen;
        const bool ready = eventually(
            [&] {
                pollfd entry{output[0], POLLIN, 0};
                char buffer[256];
                if (::poll(&entry, 1, 100) == 1) {
                    ssize_t n = ::read(output[0], buffer, sizeof(buffer));
                    if (n > 0)
                        seen.append(buffer, static_cast<size_t>(n));
                }
                return seen.find("ready\n") != std::string::npos;
            },
            30s);
        ::close(output[0]);
        ASSERT_TRUE(ready) << "the SMTP server did not start (python3-aiosmtpd)";
    }

    void startDaemon() {
        const std::string devices = (work_.path() / "devices").string();
        daemon_ =
            forkExec({VESTRALD_PATH, "--device-dir", devices, "--allow-mount", root_.string()});
        ASSERT_GT(daemon_, 0);
        ASSERT_TRUE(eventually([&] {
            return platform::DeviceHandle::openIn(devices, VESTRAL_MONITOR_DEVICE) != nullptr;
        })) << "vestrald did not serve its devices";
    }

    engine::Environment world() {
        engine::Environment env = engine::systemEnvironment();
        env.deviceDir = (work_.path() / "devices").string();
        env.programDir = program_.string();
        env.openServiceManager = [] { return std::unique_ptr<platform::ServiceManager>(); };
        env.findDriverFile = [](const std::string&) { return std::string(VESTRALD_PATH); };
        env.errorBox = [](std::string_view title, std::string_view text) {
            ADD_FAILURE() << "error box " << title << ": " << text;
        };
        env.warningLog.useSystemJournal = false;  // the machine's journal is not the test's
        return env;
    }

    // A copy of the opener program under `name` (its file name is what the rules look at); the
    // exit code of opening `path` for reading: 0 or the errno value.
    int openAs(const std::string& name, const fs::path& path) {
        const fs::path copy = work_.path() / "bin" / name;
        if (!fs::exists(copy))
            fs::copy_file(OPENER_PATH, copy);
        pid_t pid = forkExec({copy.string(), path.string(), "r"});
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // The text of the day's log, whatever day it is now.
    std::string logText() {
        std::string text;
        if (fs::exists(program_ / "WarnLog")) {
            for (const auto& entry : fs::directory_iterator(program_ / "WarnLog"))
                text += readWholeFile(entry.path());
        }
        return text;
    }

    TempDir work_;
    fs::path root_, program_;
    std::string sharedName_;
    bool mounted_ = false;
    pid_t daemon_ = -1, smtp_ = -1;
    platform::UniqueFd smtpInput_;
    uint16_t port_ = 0;
    std::unique_ptr<engine::Engine> engine_;
};

TEST_F(EventLogOnRealDaemon, ADeniedOpenIsLoggedAndMailed) {
    const fs::path folder = root_ / "prot";
    fs::create_directories(folder);
    writeWholeFile(folder / "a.txt", "secret");
    writeWholeFile(program_ / "Corvantis.ini",
                   "[Advanced]\nMailLog=YES\nMailServer=127.0.0.1\nMailPort=" +
                       std::to_string(port_) + "\nMailSecurity=NONE\nMailUser=" + kUser +
                       "\nMailPass=" + kPassword + "\nMailAddr=ops@example.com\n");

    engine_ = std::make_unique<engine::Engine>(world());
    engine::Engine& engine = *engine_;
    ASSERT_EQ(engine::init(engine), 1);
    const std::string item = platform::upperAscii(folder.string());
    ASSERT_NE(engine::addItems(engine, item.c_str(), static_cast<uint32_t>(item.size()),
                               "ALLOWEDTOOL:", 12),
              nullptr);
    ASSERT_EQ(engine::applyItems(engine), 1);
    ASSERT_EQ(engine::setFilter(engine, "*", "", "*", "", 1, 1), 1);
    ASSERT_EQ(engine::startMonitor(engine, 1), 1);
    ASSERT_EQ(engine::setControl(engine, 1), 1);

    // No access-request thread listens: the driver denies the unpermitted open at once.
    EXPECT_EQ(openAs("othertool", folder / "a.txt"), EPERM);
    const std::string line = ", Operation denied: Process othertool tried to access file " +
                             (folder / "a.txt").string() + ".\r\n";
    ASSERT_TRUE(eventually([&] { return logText().find(line) != std::string::npos; }))
        << "log: " << logText();

    // The first warning since the library was loaded goes out at once.
    const fs::path message = work_.path() / "spool" / "1.eml";
    ASSERT_TRUE(eventually([&] { return fs::exists(work_.path() / "spool" / "1.env"); }, 30s))
        << "no mail arrived";
    const fs::path body = work_.path() / "body.txt";
    const std::string decode =
        "import email,sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "open(sys.argv[2], 'wb').write(m.get_payload(decode=True))\n";
    pid_t python = forkExec({"/usr/bin/python3", "-c", decode, message.string(), body.string()});
    int status = 0;
    ASSERT_EQ(::waitpid(python, &status, 0), python);
    const std::string text = readWholeFile(body);
    // The decoded body, with its line ends as Python's email package gives them (LF).
    std::string withoutCr = text, lineWithoutCr = line;
    std::erase(withoutCr, '\r');
    std::erase(lineWithoutCr, '\r');
    EXPECT_NE(withoutCr.find(lineWithoutCr), std::string::npos) << text;
    EXPECT_EQ(text.rfind("Corvantis warning messages below,Please check carefully.", 0), 0u)
        << text;
}

}  // namespace
