// The other side of the security tests: a program that tries, as root or as an unprivileged
// account, what an attacker would try against protected files. Copies of it run under the name
// the item table does not permit. Results go out as the exit code (0, or the errno value of the
// open that was tried) and, for the longer attacks, as lines on standard output.
//
//   attacker [--as UID:GID[:GROUP]] COMMAND ARGS...
//     --as        drop to that account first (GROUP: one supplementary group)
//     open PATH r|w|c|a2|cx|cxm   one open (read, write, create 0644, openat2 create, create
//                                 0755, create 0755 with umask 0777: only the call's mode asks
//                                 for execute bits)
//     userns-bind FOLDER AT FILE  in a user namespace of its own: bind FOLDER at AT, read AT/FILE
//     userns-overlay LOWER AT FILE  same, through an overlay with LOWER below, mounted at AT
//     truncate PATH SIZE          truncate(2) by path, which opens nothing
//     handle MOUNT HANDLEFILE     read the file whose handle is in HANDLEFILE through MOUNT
//     userns-run-as COPY PROGRAM PATH  in a user namespace of its own: bind COPY (a copy of this
//                                 program) over PROGRAM and run it there to read PATH
//     unlink-race FOLDER LINK ROUNDS  create FOLDER/new.exe while a thread keeps swapping
//                                 FOLDER and LINK (a symbolic link); ROUNDS refused creations
//     openat2-race PATH ROUNDS    create PATH with openat2 while a thread keeps rewriting the
//                                 flags to read-only; prints "bypass" for every write open won
//     flood PATH THREADS          that many threads read PATH at once; "done ERRNO" per thread
//     member PATH                 request every control code ("CODE ERRNO" lines), then read
//                                 PATH while holding both devices open
// Exit codes above 200 say the attack could not even be set up (kSetUpFailed: the reason is on
// standard error). It ends with _exit: no leak check runs in the namespaces it made.
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_channel.h"
#include "vestral.h"

namespace {

constexpr int kSetUpFailed = 201;
constexpr int kBadUsage = 202;

[[noreturn]] void setUpFailed(const char* what) {
    std::fprintf(stderr, "attacker: %s: %s\n", what, std::strerror(errno));
    ::_exit(kSetUpFailed);
}

void say(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(1, text.data(), text.size());
}

int openResult(int fd) {
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

void dropTo(const std::string& account) {
    unsigned uid = 0, gid = 0, group = 0;
    int fields = std::sscanf(account.c_str(), "%u:%u:%u", &uid, &gid, &group);
    if (fields < 2)
        ::_exit(kBadUsage);
    gid_t groups[1] = {static_cast<gid_t>(group)};
    if (::setgroups(fields == 3 ? 1 : 0, groups) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
        setUpFailed("dropping privileges");
    // A changed user makes the process undumpable, and its /proc files root's: it could then
    // not write its own user-namespace maps.
    ::prctl(PR_SET_DUMPABLE, 1);
}

bool writeText(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A user namespace of our own in which we are root, with a mount namespace it owns: what any
// local user gets with "unshare -Urm".
void becomeNamespaceRoot() {
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        setUpFailed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        setUpFailed("user namespace maps");
}

int truncateByPath(const std::string& path, const std::string& size) {
    return ::truncate(path.c_str(), std::stoll(size)) == 0 ? 0 : errno;
}

int openPlain(const std::string& path, const std::string& mode) {
    if (mode == "r")
        return openResult(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (mode == "w")
        return openResult(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (mode == "c")
        return openResult(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (mode == "cx" || mode == "cxm") {
        if (mode == "cxm")
            ::umask(0777);
        return openResult(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755));
    }
    if (mode == "a2") {
        open_how how{};
        how.flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        how.mode = 0644;
        return openResult(
            static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how))));
    }
    return kBadUsage;
}

int bindInNamespace(const std::string& folder, const std::string& at, const std::string& file) {
    becomeNamespaceRoot();
    ::mkdir(at.c_str(), 0755);
    if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        setUpFailed("bind mount");
    return openResult(::open((at + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
}

// Our own program under the path of a permitted one: in our namespace PROGRAM is COPY.
int runAsInNamespace(const std::string& copy, const std::string& program, const std::string& path) {
    becomeNamespaceRoot();
    if (::mount(copy.c_str(), program.c_str(), nullptr, MS_BIND, nullptr) != 0)
        setUpFailed("bind mount over the program");
    const char* argv[] = {"attacker", "open", path.c_str(), "r", nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    setUpFailed("running the program");
}

int overlayInNamespace(const std::string& lower, const std::string& at, const std::string& file) {
    becomeNamespaceRoot();
    ::mkdir(at.c_str(), 0755);
    if (::mount("scratch", at.c_str(), "tmpfs", 0, "size=1m") != 0)
        setUpFailed("scratch tmpfs");
    for (const char* part : {"/upper", "/work", "/merged"})
        ::mkdir((at + part).c_str(), 0755);
    std::string options =
        "lowerdir=" + lower + ",upperdir=" + at + "/upper,workdir=" + at + "/work";
    if (::mount("overlay", (at + "/merged").c_str(), "overlay", 0, options.c_str()) != 0)
        setUpFailed("overlay mount");
    return openResult(::open((at + "/merged/" + file).c_str(), O_RDONLY | O_CLOEXEC));
}

int openByHandle(const std::string& mount, const std::string& handleFile) {
    std::ifstream in(handleFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(file_handle))
        ::_exit(kBadUsage);
    int mountFd = ::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mountFd < 0)
        setUpFailed("mount folder");
    return openResult(::open_by_handle_at(mountFd, reinterpret_cast<file_handle*>(bytes.data()),
                                          O_RDONLY | O_CLOEXEC));
}

using Clock = std::chrono::steady_clock;

// Keeps swapping FOLDER (ours) and LINK (-> a folder we may not write) while creating
// FOLDER/new.exe: a daemon that removes the refused creation by its path would follow the link.
int unlinkRace(const std::string& folder, const std::string& link, int rounds) {
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int refused = 0;
    std::string target = folder + "/new.exe";
    while (refused < rounds && Clock::now() < deadline) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(target.c_str());
            say("created");
        } else if (errno == EPERM) {
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    say("refused " + std::to_string(refused));
    return 0;
}

// The kernel copies open_how before it asks the filter; a daemon that reads the flags from our
// memory afterwards reads what this thread put there since.
int openat2Race(const std::string& path, int rounds) {
    auto how = std::make_unique<open_how>();
    how->mode = 0644;
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        volatile __u64* flags = &how->flags;
        while (!stop) {
            *flags = O_WRONLY | O_CREAT | O_CLOEXEC;
            *flags = O_RDONLY | O_CLOEXEC;
        }
    });
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int asked = 0;
    while (asked < rounds && Clock::now() < deadline) {
        int fd = static_cast<int>(
            ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), how.get(), sizeof(open_how)));
        if (fd >= 0) {
            if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
                say("bypass");
            ::close(fd);
            ::unlink(path.c_str());
        } else if (errno == EPERM) {
            ++asked;
        }
    }
    stop = true;
    flipper.join();
    say("refused " + std::to_string(asked));
    return 0;
}

int flood(const std::string& path, int count) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&path] {
            int result = openResult(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            say("done " + std::to_string(result));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

int member(const std::string& path) {
    auto monitor = platform::DeviceHandle::open(VESTRAL_MONITOR_DEVICE);
    auto control = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE);
    if (!monitor || !control)
        setUpFailed("opening the devices");
    const uint32_t codes[] = {
        IOCTL_VESTRAL_GET_VERSION,    IOCTL_VESTRAL_STARTUP,       IOCTL_VESTRAL_SET_DRIVES,
        IOCTL_VESTRAL_SET_FILTER,     IOCTL_VESTRAL_SET_TIME_MODE, IOCTL_VESTRAL_START_CAPTURE,
        IOCTL_VESTRAL_STOP_CAPTURE,   IOCTL_VESTRAL_READ_EVENTS,   IOCTL_CONTROL_SET_QUESTION_EVENT,
        IOCTL_CONTROL_FETCH_QUESTION, IOCTL_CONTROL_REPLY,         IOCTL_CONTROL_FOLLOW_UP,
        IOCTL_CONTROL_APPLY_ITEMS,    IOCTL_CONTROL_PROTECT_OFF,   IOCTL_CONTROL_CLEAR_ITEMS,
        IOCTL_CONTROL_GET_ITEMS,      IOCTL_CONTROL_EXE_OFF,       IOCTL_CONTROL_EXE_ON,
        IOCTL_CONTROL_PROTECT_ON,
    };
    // Big enough for every input and output of the protocol; a table of zero items.
    std::vector<uint8_t> buffer(sizeof(ItemTable) + VESTRAL_EVENT_BUFFER_SIZE, 0);
    for (uint32_t code : codes) {
        platform::DeviceHandle& device = (code >> 16) == 0x8300 ? *monitor : *control;
        uint32_t length = code == IOCTL_CONTROL_SET_QUESTION_EVENT ? 4 : 1264004;
        if ((code >> 16) == 0x8300)
            length = code == IOCTL_VESTRAL_READ_EVENTS ? VESTRAL_EVENT_BUFFER_SIZE : 1026;
        bool ok = device.control(code, buffer.data(), length, buffer.data(), length);
        char line[64];
        std::snprintf(line, sizeof(line), "%08x %d", code, ok ? 0 : device.lastError());
        say(line);
    }
    return openResult(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--as") {
        dropTo(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    auto is = [&](const char* command, size_t count) {
        return args.size() == count + 1 && args[0] == command;
    };
    int result = kBadUsage;
    if (is("open", 2))
        result = openPlain(args[1], args[2]);
    else if (is("truncate", 2))
        result = truncateByPath(args[1], args[2]);
    else if (is("userns-bind", 3))
        result = bindInNamespace(args[1], args[2], args[3]);
    else if (is("userns-overlay", 3))
        result = overlayInNamespace(args[1], args[2], args[3]);
    else if (is("userns-run-as", 3))
        result = runAsInNamespace(args[1], args[2], args[3]);
    else if (is("handle", 2))
        result = openByHandle(args[1], args[2]);
    else if (is("unlink-race", 3))
        result = unlinkRace(args[1], args[2], std::stoi(args[3]));
    else if (is("openat2-race", 2))
        result = openat2Race(args[1], std::stoi(args[2]));
    else if (is("flood", 2))
        result = flood(args[1], std::stoi(args[2]));
    else if (is("member", 1))
        result = member(args[1]);
    ::_exit(result);
}
