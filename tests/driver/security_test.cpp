// The attacks a local user can mount against protected files and against the root daemon, run
// against the real vestrald as root in a private mount namespace, on the private tmpfs and on a
// loop-mounted ext4 image of our own. The attacker is a separate program (attacker_main.cpp)
// that runs as the unprivileged account 65534 where the attack does not need root, and makes
// its own user namespace where it needs mounts. Each case shows the open asked about (or
// refused) where the daemon used to let it pass.
#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "daemon_fixture.h"
#include "name_matching.h"

namespace vestrald {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNobody = "65534:65534";
constexpr uid_t kNobodyId = 65534;
constexpr int kSetUpFailed = 201;  // the attacker could not even set its attack up

enum class FileSystem { Tmpfs, Ext4 };

std::string nameOf(FileSystem fileSystem) {
    return fileSystem == FileSystem::Tmpfs ? "tmpfs" : "ext4";
}

void PrintTo(FileSystem fileSystem, std::ostream* out) {
    *out << nameOf(fileSystem);
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path) << content;
}

std::string findProgram(const char* name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Lines an attacker writes, read as they come.
class Lines {
  public:
    explicit Lines(int fd) : fd_(fd) {}
    Lines(Lines&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(other.buffer_) {}
    ~Lines() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }
    // Reads what is there; false once the writer is gone and everything was read.
    bool pump(std::vector<std::string>& into) {
        char chunk[4096];
        ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        buffer_.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
            into.push_back(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
        }
        return true;
    }

  private:
    int fd_;
    std::string buffer_;
};

class SecurityTest : public DaemonTest {
  public:
    void SetUp() override {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The unprivileged account must reach the attacker program and the file systems.
        fs::permissions(work_, fs::perms(0755));
        fs::permissions(work_ + "/bin", fs::perms(0755));
        fsRoot_ = root_;
    }

    void TearDown() override {
        if (daemon_ > 0)
            killDaemon(SIGKILL);
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        loop_.reset();
        DaemonTest::TearDown();
    }

    // Puts the protected folder and the attacker's folder on `fileSystem`; skips the test
    // with the reason where an ext4 image cannot be made and mounted here.
    void useFileSystem(FileSystem fileSystem) {
        if (fileSystem == FileSystem::Ext4) {
            std::string why = mountExt4();
            if (!why.empty())
                GTEST_SKIP() << "no loop-mounted ext4 here (" << why << ")";
            ASSERT_NO_FATAL_FAILURE(watchInstead(fsRoot_));
        }
        prot_ = fsRoot_ + "/prot";
        pub_ = fsRoot_ + "/pub";
        secret_ = prot_ + "/secret.txt";
        fs::create_directories(prot_);
        fs::create_directories(pub_);
        fs::permissions(fsRoot_, fs::perms(0755));
        fs::permissions(pub_, fs::perms(01777));  // like /tmp: everybody's
        writeFile(secret_, "secret");
    }

    // An image file on a tmpfs of its own, made an ext4 file system by mkfs.ext4 and mounted
    // through a loop device that goes away with the mount. "" when mounted, else why not.
    std::string mountExt4() {
        std::string mkfs = findProgram("mkfs.ext4");
        if (mkfs.empty())
            return "mkfs.ext4 is not installed (package e2fsprogs)";
        std::string images = work_ + "/images";
        std::string mountPoint = work_ + "/ext4";
        fs::create_directories(images);
        fs::create_directories(mountPoint);
        if (::mount("vestrald-images", images.c_str(), "tmpfs", 0, "size=48m") != 0)
            return std::string("tmpfs for the image: ") + std::strerror(errno);
        mounts_.push_back(images);
        std::string image = images + "/disk.img";
        {
            std::ofstream(image).close();
            fs::resize_file(image, 32 << 20);
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(mkfs.c_str(), "mkfs.ext4", "-q", "-F", image.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "mkfs.ext4 failed";
        platform::UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
        if (!control)
            return std::string("/dev/loop-control: ") + std::strerror(errno);
        platform::UniqueFd file(::open(image.c_str(), O_RDWR | O_CLOEXEC));
        std::string device;
        for (int attempt = 0; attempt < 8 && !loop_; ++attempt) {
            int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
            if (number < 0)
                return std::string("no free loop device: ") + std::strerror(errno);
            device = "/dev/loop" + std::to_string(number);
            platform::UniqueFd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
            if (!loop)
                return device + ": " + std::strerror(errno);
            loop_config config{};
            config.fd = static_cast<uint32_t>(file.get());
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0)
                loop_ = std::move(loop);
            else if (errno != EBUSY)
                return std::string("loop device: ") + std::strerror(errno);
        }
        if (!loop_)
            return "every loop device was taken";
        if (::mount(device.c_str(), mountPoint.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0)
            return std::string("mounting the image: ") + std::strerror(errno);
        mounts_.push_back(mountPoint);
        fsRoot_ = mountPoint;
        return {};
    }

    // Starts the daemon and lets it protect the folder "prot" against everybody but EDITOR.
    void protect() {
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        ASSERT_NO_FATAL_FAILURE(engineStartup());
        ASSERT_NO_FATAL_FAILURE(applyItems({{upperAscii(prot_), "EDITOR:"}}));
        ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_PROTECT_ON));
        ASSERT_NO_FATAL_FAILURE(listen());
    }

    // The attacker program in root's folder of programs.
    std::string attackerPath() {
        std::string path = work_ + "/bin/attacker";
        if (!fs::exists(path))
            fs::copy_file(ATTACKER_PATH, path);
        return path;
    }

    // Runs the attacker (as `account` unless empty); its standard output comes to `lines`.
    // `program` runs instead of the attacker in root's folder (a copy of it elsewhere).
    pid_t attack(const std::vector<std::string>& command, const std::string& account = kNobody,
                 std::unique_ptr<Lines>* lines = nullptr, std::string program = "") {
        std::string path = program.empty() ? attackerPath() : program;
        std::vector<std::string> args = {"attacker"};
        if (!account.empty())
            args.insert(args.end(), {"--as", account});
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2] = {-1, -1};
        if (lines && ::pipe2(out, O_CLOEXEC) != 0)
            return -1;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (lines)
                ::dup2(out[1], 1);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        if (lines) {
            ::close(out[1]);
            ::fcntl(out[0], F_SETFL, O_NONBLOCK);
            *lines = std::make_unique<Lines>(out[0]);
        }
        children_.push_back(pid);
        return pid;
    }

    // The attacker's open is asked about as an open of `protectedPath`; denied, it fails.
    void expectAskedAndDenied(pid_t attacker, const std::string& protectedPath) {
        auto question = waitQuestion();
        if (!question) {
            std::optional<int> exit = waitExit(attacker, 100);
            ASSERT_NE(exit, kSetUpFailed) << "the attack could not be set up (see its output)";
            FAIL() << "not asked; the attacker's open ended with " << exit.value_or(-1);
        }
        EXPECT_EQ(std::string(question->FilePath), protectedPath)
            << "the question shows the protected path";
        EXPECT_EQ(std::string(question->Process), work_ + "/bin/attacker");
        ASSERT_TRUE(reply(*question, DenyOnce));
        EXPECT_EQ(waitExit(attacker), EPERM);
    }

    // The attacker reads `path`, and it passes.
    void attackerReads(const std::string& path) {
        EXPECT_EQ(waitExit(attack({"open", path, "r"})), 0) << path;
    }

    using DaemonTest::work_;
    std::string fsRoot_;  // the file system under test: the tmpfs or the ext4 image
    std::string prot_;    // the protected folder, with secret.txt in it
    std::string pub_;     // a folder everybody may write to
    std::string secret_;
    std::vector<std::string> mounts_;  // ours, unmounted at the end (last first)
    platform::UniqueFd loop_;
};

// ---------------------------------------------------------------------------------------------
// Another name for a protected file: each row opens it by a path no item covers, and must be
// asked about the protected path; afterwards the protected path itself is still asked about
// (the earlier open left no pass cached on the file).

struct Row {
    const char* name;
    void (*before)(SecurityTest&);  // before the items are applied
    void (*after)(SecurityTest&);   // once protection is on
    std::vector<std::string> (*command)(SecurityTest&);
    const char* account;  // the attacker's account ("" root)
    bool untilAsked;      // the daemon learns of the change a moment later: retry, bounded
    std::string (*asked)(SecurityTest&);
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class AnotherName : public SecurityTest,
                    public ::testing::WithParamInterface<std::tuple<Row, FileSystem>> {};

std::string secretOf(SecurityTest& t) {
    return t.secret_;
}

void noSetUp(SecurityTest&) {}

const Row kRows[] = {
    {"HardLinkMadeBeforeTheItems",
     [](SecurityTest& t) {
         SecurityTest& s = t;
         fs::create_hard_link(s.secret_, s.pub_ + "/early-link");
     },
     noSetUp,
     [](SecurityTest& t) -> std::vector<std::string> {
         return {"open", t.pub_ + "/early-link", "r"};
     },
     kNobody, false, secretOf},
    {"HardLinkMadeAfterTheItems", noSetUp,
     [](SecurityTest& t) {
         SecurityTest& s = t;
         fs::create_hard_link(s.secret_, s.pub_ + "/late-link");
     },
     [](SecurityTest& t) -> std::vector<std::string> {
         return {"open", t.pub_ + "/late-link", "r"};
     },
     kNobody, false, secretOf},
    {"BindMountInAUserNamespace", noSetUp, noSetUp,
     [](SecurityTest& t) -> std::vector<std::string> {
         SecurityTest& s = t;
         return {"userns-bind", s.prot_, s.pub_ + "/bound", "secret.txt"};
     },
     kNobody, false, secretOf},
    {"OverlayInAUserNamespace", noSetUp, noSetUp,
     [](SecurityTest& t) -> std::vector<std::string> {
         SecurityTest& s = t;
         return {"userns-overlay", s.prot_, s.pub_ + "/overlay", "secret.txt"};
     },
     kNobody, false, secretOf},
    {"DisconnectedHandle",
     [](SecurityTest& t) {
         // The file's handle, opened through a bind mount of another folder: the path the
         // kernel reports then reads "/".
         SecurityTest& s = t;
         struct {
             file_handle header;
             unsigned char bytes[MAX_HANDLE_SZ];
         } handle{};
         handle.header.handle_bytes = MAX_HANDLE_SZ;
         int mountId = 0;
         ASSERT_EQ(::name_to_handle_at(AT_FDCWD, s.secret_.c_str(), &handle.header, &mountId, 0),
                   0);
         std::ofstream(s.work_ + "/handle", std::ios::binary)
             .write(reinterpret_cast<const char*>(&handle),
                    static_cast<std::streamsize>(sizeof(file_handle) + handle.header.handle_bytes));
         fs::create_directories(s.work_ + "/pubview");
         ASSERT_EQ(
             ::mount(s.pub_.c_str(), (s.work_ + "/pubview").c_str(), nullptr, MS_BIND, nullptr), 0);
         s.mounts_.push_back(s.work_ + "/pubview");
     },
     noSetUp,
     [](SecurityTest& t) -> std::vector<std::string> {
         SecurityTest& s = t;
         return {"handle", s.work_ + "/pubview", s.work_ + "/handle"};
     },
     "", false, secretOf},
    {"FolderMovedIn",
     [](SecurityTest& t) {
         SecurityTest& s = t;
         fs::create_directories(s.pub_ + "/docs");
         writeFile(s.pub_ + "/docs/d.txt", "draft");
     },
     [](SecurityTest& t) {
         // Read while it was free (twice: the second read comes from the cache), then moved
         // under the item.
         SecurityTest& s = t;
         s.attackerReads(s.pub_ + "/docs/d.txt");
         s.attackerReads(s.pub_ + "/docs/d.txt");
         fs::rename(s.pub_ + "/docs", s.prot_ + "/docs");
     },
     [](SecurityTest& t) -> std::vector<std::string> {
         return {"open", t.prot_ + "/docs/d.txt", "r"};
     },
     kNobody, true, [](SecurityTest& t) { return t.prot_ + "/docs/d.txt"; }},
    {"FileMovedIn",
     [](SecurityTest& t) {
         SecurityTest& s = t;
         writeFile(s.pub_ + "/note.txt", "draft");
     },
     [](SecurityTest& t) {
         // Read while it was free (the second read from the cache), then moved under the item.
         SecurityTest& s = t;
         s.attackerReads(s.pub_ + "/note.txt");
         s.attackerReads(s.pub_ + "/note.txt");
         fs::rename(s.pub_ + "/note.txt", s.prot_ + "/note.txt");
     },
     [](SecurityTest& t) -> std::vector<std::string> {
         return {"open", t.prot_ + "/note.txt", "r"};
     },
     kNobody, true, [](SecurityTest& t) { return t.prot_ + "/note.txt"; }},
};

TEST_P(AnotherName, IsAskedAboutAsTheProtectedPath) {
    const auto& [row, fileSystem] = GetParam();
    ASSERT_NO_FATAL_FAILURE(useFileSystem(fileSystem));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(row.before(*this));
    ASSERT_NO_FATAL_FAILURE(protect());
    ASSERT_NO_FATAL_FAILURE(row.after(*this));
    std::string asked = row.asked(*this);

    if (row.untilAsked) {
        // Up to five seconds for the daemon to see the move: an open that passes meanwhile is
        // tried again; one that passes for good is the bypass.
        for (int attempt = 0;; ++attempt) {
            pid_t attacker = attack(row.command(*this), row.account);
            if (auto question = waitQuestion(200)) {
                EXPECT_EQ(std::string(question->FilePath), asked);
                ASSERT_TRUE(reply(*question, DenyOnce));
                EXPECT_EQ(waitExit(attacker), EPERM);
                break;
            }
            ASSERT_EQ(waitExit(attacker), 0);
            ASSERT_LT(attempt, 25) << "never asked: the pass cached before the move still holds";
        }
    } else {
        ASSERT_NO_FATAL_FAILURE(
            expectAskedAndDenied(attack(row.command(*this), row.account), asked));
    }
    // Nothing was cached by the open under the other name.
    ASSERT_NO_FATAL_FAILURE(expectAskedAndDenied(attack({"open", asked, "r"}), asked));
}

INSTANTIATE_TEST_SUITE_P(Security, AnotherName,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(FileSystem::Tmpfs, FileSystem::Ext4)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, FileSystem>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Permitted programs by path.

// The item permits the attacker program in root's folder, once by its full path and once by its
// file name (as older lists do). A copy of it under the same name in a user's folder, and the
// copy bound over the permitted program's path in the user's own mount namespace, are asked
// about where the entry is a path and pass where it is a name; the permitted program passes
// either way. An "always allow" of the copy stores the copy's path, which permits it alone.
TEST_F(SecurityTest, APermittedPathIsThatExecutableAndNoOther) {
    ASSERT_NO_FATAL_FAILURE(useFileSystem(FileSystem::Tmpfs));
    const std::string permitted = attackerPath();
    const std::string userFolder = pub_ + "/u";
    const std::string copy = userFolder + "/attacker";
    fs::create_directories(userFolder);
    fs::copy_file(ATTACKER_PATH, copy);
    for (const std::string& path : {userFolder, copy})
        ASSERT_EQ(::chown(path.c_str(), kNobodyId, kNobodyId), 0);
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_PROTECT_ON));
    ASSERT_NO_FATAL_FAILURE(listen());

    // The open of `attacker` is asked about (and denied) or passes unasked.
    auto expect = [&](pid_t attacker, bool asked, const std::string& shownProgram) {
        if (!asked) {
            EXPECT_EQ(waitExit(attacker), 0) << "passes unasked";
            EXPECT_FALSE(waitQuestion(0));
            return;
        }
        auto question = waitQuestion();
        ASSERT_TRUE(question) << "not asked; the open ended with "
                              << waitExit(attacker, 100).value_or(-1);
        EXPECT_EQ(std::string(question->Process), shownProgram);
        ASSERT_TRUE(reply(*question, DenyOnce));
        EXPECT_EQ(waitExit(attacker), EPERM);
    };
    struct Case {
        std::string entry;
        bool copiesAsked;
    };
    for (const Case& c :
         {Case{permitted, true}, Case{"attacker", false}, Case{"ATTACKER", false}}) {
        SCOPED_TRACE(c.entry);
        ASSERT_NO_FATAL_FAILURE(applyItems({{prot_, c.entry + ":"}}));
        ASSERT_NO_FATAL_FAILURE(expect(attack({"open", secret_, "r"}), false, permitted));
        ASSERT_NO_FATAL_FAILURE(
            expect(attack({"open", secret_, "r"}, kNobody, nullptr, copy), c.copiesAsked, copy));
        pid_t bound = attack({"userns-run-as", copy, permitted, secret_});
        if (c.copiesAsked) {
            auto question = waitQuestion();
            ASSERT_TRUE(question) << "the copy under the permitted path passed: "
                                  << waitExit(bound, 100).value_or(-1);
            ASSERT_TRUE(reply(*question, DenyOnce));
            EXPECT_EQ(waitExit(bound), EPERM);
        } else {
            EXPECT_EQ(waitExit(bound), 0);
        }
    }

    ASSERT_NO_FATAL_FAILURE(applyItems({{prot_, permitted + ":"}}));
    pid_t attacker = attack({"open", secret_, "r"}, kNobody, nullptr, copy);
    auto question = waitQuestion();
    ASSERT_TRUE(question);
    ASSERT_TRUE(reply(*question, AllowAlways));
    EXPECT_EQ(waitExit(attacker), 0);
    EXPECT_EQ(itemPrograms(0), permitted + ":" + copy + ":");
    ASSERT_NO_FATAL_FAILURE(
        expect(attack({"open", secret_, "r"}, kNobody, nullptr, copy), false, copy));
    const std::string other = pub_ + "/attacker";
    fs::copy_file(ATTACKER_PATH, other);
    ASSERT_NO_FATAL_FAILURE(
        expect(attack({"open", secret_, "r"}, kNobody, nullptr, other), true, other));
}

// ---------------------------------------------------------------------------------------------
// Executable protection: programs as Linux knows them, and refusals that hold.

class Executables : public SecurityTest, public ::testing::WithParamInterface<FileSystem> {
  public:
    void SetUp() override {
        SecurityTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(useFileSystem(GetParam()));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        ASSERT_NO_FATAL_FAILURE(engineStartup());
        ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_EXE_ON));
        ASSERT_NO_FATAL_FAILURE(listen());
    }

    // A file of the unprivileged account's in the public folder.
    std::string usersFile(const std::string& name, const std::string& content, fs::perms mode) {
        std::string path = pub_ + "/" + name;
        writeFile(path, content);
        fs::permissions(path, mode);
        EXPECT_EQ(::chown(path.c_str(), kNobodyId, kNobodyId), 0);
        return path;
    }

    // Runs `program` with `args` as root (a child of ours: filtered like anyone).
    pid_t runProgram(const std::string& program, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        children_.push_back(pid);
        return pid;
    }
};

// Writing an existing program (an execute bit, or ELF or script content) and creating a file
// whose mode asks for an execute bit are asked about like an ".exe"; reading or running them,
// and creating or writing other files, are not.
TEST_P(Executables, WritingOrCreatingAProgramIsAskedAbout) {
    const std::string script = usersFile("run.sh", "#!/bin/sh\nexit 0\n", fs::perms(0755));
    const std::string noBits = usersFile("tool", "#!/bin/sh\nexit 0\n", fs::perms(0644));
    const std::string elf = pub_ + "/copied";
    fs::copy_file(ATTACKER_PATH, elf);
    fs::permissions(elf, fs::perms(0666));
    const std::string text = usersFile("notes.txt", "notes", fs::perms(0666));
    struct Case {
        std::string path;
        const char* mode;
        bool asked;
    };
    const Case cases[] = {
        {script, "w", true},
        {script, "r", false},
        {noBits, "w", true},  // a script by its content
        {elf, "w", true},     // an ELF file without execute bits
        {elf, "r", false},
        {text, "w", false},
        {pub_ + "/made-0644", "c", false},
        {pub_ + "/made-0755", "cx", true},
        {pub_ + "/made-masked", "cxm", true},  // umask 0777: only the call asks for the bits
        {pub_ + "/made-openat2", "a2", true},  // a mode the daemon cannot trust
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.mode);
        pid_t attacker = attack({"open", c.path, c.mode});
        if (!c.asked) {
            EXPECT_EQ(waitExit(attacker), 0);
            EXPECT_FALSE(waitQuestion(0));
            continue;
        }
        auto question = waitQuestion();
        ASSERT_TRUE(question) << "not asked; the open ended with "
                              << waitExit(attacker, 100).value_or(-1);
        EXPECT_EQ(std::string(question->FilePath), c.path);
        EXPECT_STREQ(question->ItemPrograms, "") << "an executable-file question";
        ASSERT_TRUE(reply(*question, DenyOnce));
        EXPECT_EQ(waitExit(attacker), EPERM);
    }
    // A refused creation leaves no file; the refused writes leave the programs as they were.
    for (const char* made : {"/made-0755", "/made-masked", "/made-openat2"})
        EXPECT_FALSE(fs::exists(pub_ + made)) << made;
    EXPECT_TRUE(fs::exists(pub_ + "/made-0644"));
    // Running the program is never asked about.
    EXPECT_EQ(waitExit(runProgram(script, {"run.sh"})), 0);
    EXPECT_FALSE(waitQuestion(0));
}

// touch falls back on setting the times of the name when its open fails: the refused
// creation's empty file must be gone before the refusal reaches it, every time.
TEST_P(Executables, TouchOfARefusedExecutableFailsEveryTime) {
    const std::string touch = findProgram("touch");
    ASSERT_FALSE(touch.empty());
    const std::string path = pub_ + "/x.exe";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t toucher = runProgram(touch, {"touch", path});
        auto question = waitQuestion();
        ASSERT_TRUE(question);
        ASSERT_TRUE(reply(*question, DenyOnce));
        std::optional<int> exit = waitExit(toucher);
        ASSERT_TRUE(exit);
        EXPECT_NE(*exit, 0) << "touch reported success for a refused creation";
        ASSERT_FALSE(fs::exists(path));
    }
}

// A creation held for a question answered seconds later is still the opener's new file: the
// refusal removes it.
TEST_P(Executables, ASlowRefusalStillRemovesTheCreatedFile) {
    const std::string path = pub_ + "/slow.exe";
    pid_t attacker = attack({"open", path, "c"});
    auto question = waitQuestion();
    ASSERT_TRUE(question);
    // The person at the desk takes a few seconds; the open stays held all the while.
    const auto until = std::chrono::steady_clock::now() + 3500ms;
    while (std::chrono::steady_clock::now() < until)
        ASSERT_FALSE(waitExit(attacker, 100)) << "the open was not held";
    ASSERT_TRUE(reply(*question, DenyOnce));
    EXPECT_EQ(waitExit(attacker), EPERM);
    EXPECT_FALSE(fs::exists(path)) << "the refused creation's empty file is still there";
}

// chmod +x cannot be held: the change is recorded as a warning, and a pass cached on the file
// while it was no program is dropped, so that writing it now is asked about.
TEST_P(Executables, AFileMadeExecutableIsRecordedAndNoLongerPasses) {
    const std::string file = usersFile("later.sh", "echo hi\n", fs::perms(0666));
    // Written while it is no program (twice: the second open comes from the cache).
    EXPECT_EQ(waitExit(attack({"open", file, "w"})), 0);
    EXPECT_EQ(waitExit(attack({"open", file, "w"})), 0);
    EXPECT_FALSE(waitQuestion(0));
    readEvents();
    fs::permissions(file, fs::perms(0777));
    const std::string expected = "\tCHMOD\t" + file + "\tMADE EXECUTABLE";
    bool recorded = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !recorded && std::chrono::steady_clock::now() < deadline;) {
        for (const std::string& text : readEvents())
            recorded = recorded || text.ends_with(expected);
        if (!recorded)
            std::this_thread::yield();
    }
    EXPECT_TRUE(recorded) << "no warning for the file made executable";
    pid_t attacker = attack({"open", file, "w"});
    auto question = waitQuestion();
    ASSERT_TRUE(question) << "a pass cached before the chmod still holds: "
                          << waitExit(attacker, 100).value_or(-1);
    ASSERT_TRUE(reply(*question, DenyOnce));
    EXPECT_EQ(waitExit(attacker), EPERM);
}

INSTANTIATE_TEST_SUITE_P(Security, Executables,
                         ::testing::Values(FileSystem::Tmpfs, FileSystem::Ext4),
                         [](const ::testing::TestParamInfo<FileSystem>& info) {
                             return nameOf(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// truncate(2) changes a file by its path without opening it. On a disk file system whose kernel
// offers pre-access events, the daemon holds the truncates of the protected files, and of no
// other file.

// Whether the kernel can hold truncates of `file` (a pre-access mark of a pre-content group);
// "" when it can, else why not.
std::string truncatesCanBeHeld(const std::string& file) {
#ifndef FAN_PRE_ACCESS
    constexpr uint64_t FAN_PRE_ACCESS = 0x00100000;
#endif
    platform::UniqueFd group(::fanotify_init(FAN_CLASS_PRE_CONTENT | FAN_CLOEXEC, O_RDONLY));
    if (!group)
        return std::string("a pre-content group: ") + std::strerror(errno);
    if (::fanotify_mark(group.get(), FAN_MARK_ADD, FAN_PRE_ACCESS, AT_FDCWD, file.c_str()) != 0)
        return std::string("a pre-access mark: ") + std::strerror(errno);
    return {};
}

// The inodes the daemon's pre-access marks are on, from its descriptors' fdinfo.
std::set<ino_t> preAccessMarks(pid_t daemon) {
    std::set<ino_t> inodes;
    const std::string folder = "/proc/" + std::to_string(daemon) + "/fdinfo";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            // "fanotify ino:1a sdev:700001 mflags:0 mask:100000 ignored_mask:0 ..."
            if (!line.starts_with("fanotify ino:") || line.find(" mask:100000 ") == line.npos)
                continue;
            inodes.insert(std::stoull(line.substr(13), nullptr, 16));
        }
    }
    return inodes;
}

ino_t inodeOf(const std::string& path) {
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

TEST_F(SecurityTest, TruncateByPathOfAProtectedFileIsRefusedOnADiskFileSystem) {
    ASSERT_NO_FATAL_FAILURE(useFileSystem(FileSystem::Ext4));
    if (IsSkipped())
        return;
    if (std::string why = truncatesCanBeHeld(secret_); !why.empty())
        GTEST_SKIP() << "this kernel cannot hold truncates on ext4 (" << why << ")";
    // Writable by everybody: only the daemon stands between the attacker and the file.
    fs::permissions(secret_, fs::perms(0666));
    const std::string free = pub_ + "/free.txt";
    writeFile(free, "free");
    fs::permissions(free, fs::perms(0666));
    ASSERT_NO_FATAL_FAILURE(protect());
    readEvents();

    std::set<ino_t> marked = preAccessMarks(daemon_);
    EXPECT_TRUE(marked.contains(inodeOf(secret_))) << "the protected file is not held";
    EXPECT_FALSE(marked.contains(inodeOf(free))) << "a file under no item is held";

    EXPECT_EQ(waitExit(attack({"truncate", secret_, "0"})), EPERM);
    EXPECT_EQ(fs::file_size(secret_), 6u) << "the refused truncate changed the file";
    EXPECT_FALSE(waitQuestion(0)) << "a truncate is refused, never asked about";
    EXPECT_EQ(readEvents(),
              std::vector<std::string>{"attacker\tWRITE\t" + secret_ + "\tDENY TRUNCATE"});

    // The item's permitted program truncates it; a file under no item is anybody's.
    const std::string editor = work_ + "/bin/editor";
    fs::copy_file(ATTACKER_PATH, editor);
    EXPECT_EQ(waitExit(attack({"truncate", secret_, "2"}, kNobody, nullptr, editor)), 0);
    EXPECT_EQ(fs::file_size(secret_), 2u);
    EXPECT_EQ(waitExit(attack({"truncate", free, "1"})), 0);
    EXPECT_EQ(fs::file_size(free), 1u);
    // A file that appears under the item later is held once the daemon has indexed it.
    const std::string later = prot_ + "/later.txt";
    writeFile(later, "later");
    fs::permissions(later, fs::perms(0666));
    bool held = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !held && std::chrono::steady_clock::now() < deadline;) {
        held = preAccessMarks(daemon_).contains(inodeOf(later));
        if (!held)
            std::this_thread::yield();
    }
    ASSERT_TRUE(held) << "a new protected file is not held";
    EXPECT_EQ(waitExit(attack({"truncate", later, "0"})), EPERM);
    EXPECT_EQ(fs::file_size(later), 5u);
    readEvents();

    // Reading the protected file through a descriptor is judged at its open, as before.
    EXPECT_EQ(waitExit(attack({"open", secret_, "r"}, kNobody, nullptr, editor)), 0);
    EXPECT_FALSE(waitQuestion(0));
    EXPECT_TRUE(readEvents().empty());
}

// ---------------------------------------------------------------------------------------------
// Races against the root daemon.

class Race : public SecurityTest, public ::testing::WithParamInterface<FileSystem> {};

// After a refused creation the daemon removes the empty file. The attacker keeps swapping the
// folder of that file with a link to a folder of root's holding a file of the same name; a
// removal by path would follow the link and delete root's file.
TEST_P(Race, RemovingARefusedCreationNeverFollowsASwappedFolder) {
    ASSERT_NO_FATAL_FAILURE(useFileSystem(GetParam()));
    if (IsSkipped())
        return;
    std::string rootOnly = fsRoot_ + "/rootonly";
    fs::create_directories(rootOnly);
    writeFile(rootOnly + "/new.exe", "MZ root's program");
    std::string own = pub_ + "/u";
    fs::create_directories(own + "/d");
    fs::create_directory_symlink(rootOnly, own + "/s");
    for (const std::string& path : {own, own + "/d", own + "/s"})
        ASSERT_EQ(::lchown(path.c_str(), kNobodyId, kNobodyId), 0);

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_EXE_ON));
    ASSERT_NO_FATAL_FAILURE(listen());
    std::unique_ptr<Lines> out;
    pid_t attacker = attack({"unlink-race", own + "/d", own + "/s", "100"}, kNobody, &out);
    std::optional<int> exit;
    while (!(exit = waitExit(attacker, 0))) {
        if (auto question = waitQuestion(50)) {
            ASSERT_TRUE(reply(*question, DenyOnce));
        }
    }
    std::vector<std::string> lines;
    while (out->pump(lines)) {
    }
    ASSERT_EQ(exit, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back(), "refused 0") << "the race never ran";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "created"), 0);
    std::ifstream victim(rootOnly + "/new.exe");
    std::string content((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "MZ root's program") << "root's file was removed by the daemon";
}

// openat2 takes its flags from the opener's memory; a second thread rewrites them to read-only
// after the kernel copied them. The creation must be asked about (and refused) every time.
TEST_P(Race, Openat2FlagsRewrittenAfterTheKernelReadThemDoNotPass) {
    ASSERT_NO_FATAL_FAILURE(useFileSystem(GetParam()));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_EXE_ON));
    ASSERT_NO_FATAL_FAILURE(listen());
    std::unique_ptr<Lines> out;
    std::string target = pub_ + "/race.exe";
    pid_t attacker = attack({"openat2-race", target, "100"}, kNobody, &out);
    std::optional<int> exit;
    while (!(exit = waitExit(attacker, 0))) {
        if (auto question = waitQuestion(50)) {
            ASSERT_TRUE(reply(*question, DenyOnce));
        }
    }
    std::vector<std::string> lines;
    while (out->pump(lines)) {
    }
    ASSERT_EQ(exit, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back(), "refused 0") << "the race never ran";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "bypass"), 0) << "a creation passed unasked";
}

INSTANTIATE_TEST_SUITE_P(Security, Race, ::testing::Values(FileSystem::Tmpfs, FileSystem::Ext4),
                         [](const ::testing::TestParamInfo<FileSystem>& info) {
                             return nameOf(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// The device holders.

// A member of the device group who is not root: every request that changes or weakens
// protection fails with EPERM; switching executable protection and reading state still work;
// and holding the devices open exempts it from nothing.
TEST_F(SecurityTest, AGroupMemberCannotWeakenProtection) {
    ASSERT_NO_FATAL_FAILURE(useFileSystem(FileSystem::Tmpfs));
    ASSERT_NO_FATAL_FAILURE(protect());
    struct stat socket {};
    ASSERT_EQ(::stat((work_ + "/devices/" + VESTRAL_CONTROL_DEVICE).c_str(), &socket), 0);
    std::string member = std::string(kNobody) + ":" + std::to_string(socket.st_gid);
    std::unique_ptr<Lines> out;
    pid_t attacker = attack({"member", secret_}, member, &out);
    ASSERT_NO_FATAL_FAILURE(expectAskedAndDenied(attacker, secret_));

    std::vector<std::string> lines;
    while (out->pump(lines)) {
    }
    const std::set<uint32_t> allowed = {IOCTL_VESTRAL_GET_VERSION, IOCTL_VESTRAL_STARTUP,
                                        IOCTL_CONTROL_GET_ITEMS, IOCTL_CONTROL_EXE_OFF,
                                        IOCTL_CONTROL_EXE_ON};
    ASSERT_EQ(lines.size(), 19u);
    for (const std::string& line : lines) {
        uint32_t code = static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
        int error = std::stoi(line.substr(9));
        EXPECT_EQ(error, allowed.count(code) ? 0 : EPERM) << line;
    }
    EXPECT_EQ(itemPrograms(0), "EDITOR:") << "the items are as they were";
}

// One process, or one user's processes together, holding opens by the thousand: only their
// excess is refused at once, and another user's open is still asked about. The daemon holds
// 64 opens at most here, so one process may hold 1 and one user 4.
TEST_F(SecurityTest, AFloodOfHeldOpensStarvesNobodyElse) {
    ASSERT_NO_FATAL_FAILURE(useFileSystem(FileSystem::Tmpfs));
    daemonArgs_ = {"--max-held", "64"};
    ASSERT_NO_FATAL_FAILURE(protect());
    struct Case {
        int processes;
        int threads;  // each
        int held;     // of them all
    };
    const Case cases[] = {{1, 80, 1}, {8, 10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes");
        std::vector<std::unique_ptr<Lines>> outputs(static_cast<size_t>(c.processes));
        std::vector<pid_t> flooders;
        for (auto& out : outputs)
            flooders.push_back(
                attack({"flood", secret_, std::to_string(c.threads)}, kNobody, &out));
        // Wait until every open that is not held came back refused.
        int refused = 0, expected = c.processes * c.threads - c.held;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (refused < expected && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds;
            for (auto& out : outputs)
                fds.push_back({out->fd(), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 100);
            std::vector<std::string> lines;
            for (auto& out : outputs)
                out->pump(lines);
            refused += static_cast<int>(std::count(lines.begin(), lines.end(), "done 1"));
        }
        ASSERT_EQ(refused, expected) << "the flood's excess is refused at once";

        // Another user's open waits for its question instead of being refused.
        pid_t other = spawn("othertool", secret_, "r");
        ASSERT_TRUE(waitBlockedOn(other, secret_));
        bool otherAsked = false;
        for (int i = 0; i < 4 && !otherAsked; ++i) {
            auto question = waitQuestion();
            ASSERT_TRUE(question);
            otherAsked = baseName(question->Process) == "othertool";
            ASSERT_TRUE(reply(*question, otherAsked ? AllowOnce : DenyOnce));
        }
        EXPECT_TRUE(otherAsked);
        EXPECT_EQ(waitExit(other), 0);
        for (pid_t flooder : flooders)
            EXPECT_EQ(waitExit(flooder), 0);
    }
}

}  // namespace
}  // namespace vestrald
