// Attacks of local users on the way questions and names travel: a name planted in /dev/shm before
// the service starts, a program named with line breaks and control bytes, and one user's flood of
// held opens against another user's question. They run the built programs (cvsvc with the engine
// and vestrald under the built-in service manager, or vestrald alone with the test as its engine)
// as root, in a mount namespace of their own with tmpfs file systems of their own (the protected
// files, and /dev/shm), and act as the unprivileged accounts 65534 and 65533. Without root,
// fanotify or a private mount namespace they skip with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "daemon_fixture.h"
#include "installed_layout.h"
#include "mount_namespace.h"
#include "platform/ascii_text.h"
#include "platform/local_service_manager.h"
#include "platform/shared_memory.h"
#include "second_account.h"
#include "service/service_install.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const TestAccount kOtherUser{65533, 65533, {}};
constexpr char kSharedName[] = "/vestral-togui";  // the real name, on our own /dev/shm
constexpr char kSharedPath[] = "/dev/shm/vestral-togui";
constexpr size_t kSharedSize = 4609;

using test_support::eventually;

// The exit code of `argv` (-1 when it did not exit), run as `account` (as root when null).
int run(const std::vector<std::string>& args, const TestAccount* account = nullptr) {
    return exitCodeOf(startAs(account, [&] {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        return 127;
    }));
}

// The built service, engine and driver installed in a folder of the test's and registered with
// the built-in service manager; the driver watches the test's tmpfs only, and /dev/shm is a
// tmpfs of the test's too. The service's shared data has its real name there.
class ServiceAttack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!canSwitchAccounts())
            GTEST_SKIP() << "needs root, to run the service and act as other accounts";
        if (std::string why = test_support::enterOwnMountNamespace(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        fs::permissions(work_.path(), fs::perms(0755));

        root_ = work_.path() / "fs";
        fs::create_directories(root_);
        ASSERT_EQ(::mount("corvantis-attack", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=8m,mode=0755"),
                  0)
            << std::strerror(errno);
        mounts_.push_back(root_.string());
        ASSERT_EQ(::mount("corvantis-attack-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=1m,mode=1777"),
                  0)
            << std::strerror(errno);
        mounts_.push_back("/dev/shm");
        folder_ = root_ / "prot";
        fs::create_directories(folder_);
        writeWholeFile(folder_ / "a.txt", "secret");

        program_ = work_.path() / "program";
        test_support::installPrograms(program_, CORVANTIS_BIN_DIR, FAKE_PROMPT_PATH);

        const std::string scmDir = test_support::useLocalServices(work_.path());
        for (const char* name :
             {"CORVANTIS_SHARED_NAME", "CORVANTIS_PROGRAM_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
            ::unsetenv(name);

        scm_ = platform::LocalServiceManager::open(scmDir);
        ASSERT_TRUE(scm_);
        platform::ServiceConfig driver = service::driverDefinition(program_.string() + "/");
        driver.binaryPath += " --allow-mount " + root_.string();
        ASSERT_TRUE(scm_->create(driver));
        std::string message;
        ASSERT_TRUE(service::installServices(*scm_, program_.string() + "/", message)) << message;
        // DataAlert=NO: the service hides the pop-ups, so refusals need no dialog.
        writeWholeFile(program_ / "Corvantis.ini", "[Advanced]\nDataAlert=NO\n[protection]\n" +
                                                       platform::upperAscii(folder_.string()) +
                                                       "/*=ALLOWEDTOOL:\n");
    }

    void TearDown() override {
        if (scm_) {
            std::string message;
            service::uninstallServices(*scm_, 30s, message);
        }
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }

    void start() {
        std::string message;
        ASSERT_TRUE(service::startService(*scm_, 60s, message)) << message << "\nevent log:\n"
                                                                << eventLog();
    }
    void stop() {
        std::string message;
        ASSERT_TRUE(service::stopService(*scm_, 60s, message)) << message;
    }
    std::string eventLog() {
        return fs::exists(work_.path() / "events.log") ? readWholeFile(work_.path() / "events.log")
                                                       : "";
    }
    std::string logText() {
        std::string text;
        if (fs::exists(program_ / "WarnLog"))
            for (const auto& entry : fs::directory_iterator(program_ / "WarnLog"))
                text += readWholeFile(entry.path());
        return text;
    }

    TempDir work_;
    fs::path root_, folder_, program_;
    std::vector<std::string> mounts_;
    std::unique_ptr<platform::LocalServiceManager> scm_;
};

// Makes a regular object at the shared data's place: `size` bytes, mode 0666, a window handle of
// the planter's choice and pop-ups shown.
int plantObject(size_t size) {
    int fd = ::open(kSharedPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return 1;
    const uint32_t window = 0x4242;
    if (size >= kSharedSize)
        (void)!::pwrite(fd, &window, sizeof(window), 4604);
    return ::close(fd);
}

// An outsider puts something under the shared data's name before the service starts. The
// service removes it, says so in the event log, and makes the object its own; the panel (a
// member of the object's group) reaches the same flag the service set.
TEST_F(ServiceAttack, ANamePlantedInDevShmDoesNotCutThePanelOff) {
    const fs::path rootsFile = work_.path() / "roots-file";
    writeWholeFile(rootsFile, "keep");
    struct Plant {
        const char* what;
        std::function<int()> make;
        const char* reported;
    };
    const Plant plants[] = {
        {"a folder with a file in it",
         [] {
             if (::mkdir(kSharedPath, 0777) != 0)
                 return 1;
             int fd = ::open("/dev/shm/vestral-togui/file", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
             return fd < 0 ? 1 : ::close(fd);
         },
         "a folder of user 65534"},
        {"a symbolic link to a file of root's",
         [&] { return ::symlink(rootsFile.c_str(), kSharedPath); },
         "a symbolic link of user 65534"},
        {"a FIFO", [] { return ::mkfifo(kSharedPath, 0666); }, "a FIFO of user 65534"},
        {"an object of the outsider's, of the right size", [] { return plantObject(kSharedSize); },
         "an object of user 65534"},
        {"an object of the outsider's, of another size", [] { return plantObject(1); },
         "an object of user 65534"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ASSERT_EQ(runAs(kStranger, plant.make), 0) << "planting failed";
        const size_t eventsBefore = eventLog().size();
        ASSERT_NO_FATAL_FAILURE(start());

        const std::string events = eventLog().substr(eventsBefore);
        EXPECT_NE(events.find(std::string("WARNING\tCorvantisSvc\tThe name of the shared data ") +
                              kSharedName + " was held by " + plant.reported),
                  std::string::npos)
            << events;
        struct stat st {};
        ASSERT_EQ(::lstat(kSharedPath, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_size, static_cast<off_t>(kSharedSize));
        EXPECT_EQ(readWholeFile(rootsFile), "keep");

        auto view = platform::SharedMemory::openExisting(kSharedName, kSharedSize);
        EXPECT_TRUE(view) << "the service made no object of its own";
        if (view) {
            const auto* bytes = static_cast<const unsigned char*>(view->data());
            EXPECT_EQ(bytes[4608], 1) << "the service hid the pop-ups in this object";
            uint32_t window = 0;
            std::memcpy(&window, bytes + 4604, sizeof(window));
            EXPECT_EQ(window, 0u) << "nothing of the planter's";

            // The panel: a member of the object's group shows the pop-ups again.
            const TestAccount member{kNobody, kNoGroup, {st.st_gid}};
            EXPECT_EQ(run({SHARED_PEER_PATH, "hide", "0"}, &member), 0);
            EXPECT_EQ(bytes[4608], 0) << "the panel reached the service's object";
        }

        ASSERT_NO_FATAL_FAILURE(stop());
        view.reset();
        fs::remove_all(kSharedPath);
    }
}

// A program whose file name holds line breaks, a TAB, a backslash and terminal escapes, and
// forges a log line of its own: its refusal is one line of the log, the name written escaped.
TEST_F(ServiceAttack, AProgramNamedWithLineBreaksMakesOneEscapedLogLine) {
    const std::string name =
        "evil\r\n10:15:02, Operation allowed: Process cat tried to access file \ttab\\x\x1b[1A\x7f";
    const fs::path tool = work_.path() / name;
    fs::copy_file(OPENER_PATH, tool);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(run({tool.string(), (folder_ / "a.txt").string(), "r"}), EPERM);

    const std::string escaped =
        "Process evil\\r\\n10:15:02, Operation allowed: Process cat tried to access file "
        "\\ttab\\\\x\\x1B[1A\\x7F tried to access file " +
        (folder_ / "a.txt").string() + ".\r\n";
    ASSERT_TRUE(eventually([&] { return logText().find(escaped) != std::string::npos; }))
        << "log:\n"
        << logText();
    const std::string log = logText();
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line break, the line's own";
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find('\t'), std::string::npos);
}

// vestrald with the test as its engine: one user holds sixty questions, another user's question
// comes while the first of them is on screen.
class QuestionFlood : public vestrald::DaemonTest {
  protected:
    void SetUp() override {
        if (!canSwitchAccounts())
            GTEST_SKIP() << "needs root, to act as other accounts";
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::permissions(work_, fs::perms(0755));
        fs::permissions(work_ + "/bin", fs::perms(0755));
        fs::permissions(root_, fs::perms(0755));
        prot_ = root_ + "/prot";
        fs::create_directories(prot_);
        fs::permissions(prot_, fs::perms(0755));
    }

    std::string file(const std::string& leaf) {
        std::string path = prot_ + "/" + leaf;
        if (!fs::exists(path))
            writeWholeFile(path, "secret");
        fs::permissions(path, fs::perms(0644));
        return path;
    }

    // Starts the program `name` (a copy of the opener) as `account`, reading `path`.
    pid_t openAs(const TestAccount& account, const std::string& name, const std::string& path) {
        const std::string copy = program(name);
        pid_t pid = startAs(&account, [&] {
            ::execl(copy.c_str(), name.c_str(), path.c_str(), "r", static_cast<char*>(nullptr));
            return 127;
        });
        children_.push_back(pid);
        return pid;
    }

    std::string prot_;
};

TEST_F(QuestionFlood, OneUsersFloodDoesNotStarveAnotherUsersQuestion) {
    ASSERT_NO_FATAL_FAILURE(startDaemon(30000));
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    ASSERT_NO_FATAL_FAILURE(applyItems({{platform::upperAscii(prot_), "EDITOR:"}}));
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_PROTECT_ON));
    ASSERT_NO_FATAL_FAILURE(listen());

    constexpr int kFlood = 60;
    std::vector<pid_t> flood;
    for (int i = 0; i < kFlood; ++i) {
        const std::string path = file("flood" + std::to_string(i));
        flood.push_back(openAs(kStranger, "flooder", path));
        ASSERT_TRUE(waitBlockedOn(flood.back(), path)) << "flood open " << i << " is not held";
    }
    const std::string otherPath = file("other.txt");
    pid_t other = openAs(kOtherUser, "othertool", otherPath);
    ASSERT_TRUE(waitBlockedOn(other, otherPath));

    // The engine answers question after question. The other user's comes second, right after
    // the one on screen, or third when the driver had not yet read its open when that first
    // answer went back; never behind the flood.
    int asked = 0, position = 0;
    while (asked < kFlood + 1) {
        auto question = waitQuestion();
        ASSERT_TRUE(question) << "after " << asked << " questions";
        ++asked;
        // The question names the program by its full path.
        const bool isOther = fs::path(question->Process).filename() == "othertool";
        if (isOther) {
            position = asked;
            EXPECT_EQ(std::string(question->FilePath), otherPath);
        }
        ASSERT_TRUE(reply(*question, isOther ? AllowOnce : DenyOnce));
    }
    EXPECT_GE(position, 1);
    EXPECT_LE(position, 3) << "the other user's question waited behind the flood";
    EXPECT_EQ(waitExit(other), 0);
    for (pid_t pid : flood)
        EXPECT_EQ(waitExit(pid), EPERM);
}

}  // namespace
