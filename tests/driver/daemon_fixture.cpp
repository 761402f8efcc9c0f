/*
 * Implements the DaemonTest fixture. SetUp moves the test into a private mount namespace, mounts a
 * tmpfs and records that mount's index in the mount table as the drive bit. startDaemon then
 * launches vestrald, waits for its devices and opens one monitor handle and two control handles.
 * Tests drive the engine side through engineStartup, applyItems, listen and waitQuestion/reply, in
 * that order, because each step uses handles or descriptors set by the one before it. Opener
 * children started by spawn are tracked in children_ until waitExit reaps them; TearDown kills and
 * reaps any that are left.
 */
#include "daemon_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fstream>
#include <sstream>

#include "item_tables.h"
#include "mount_table.h"
#include "platform/device_readiness.h"

namespace vestrald {

namespace {

using namespace std::chrono_literals;

// The argv pointers point into the caller's strings, which the forked child keeps in its own copy
// of memory until execv replaces it. PR_SET_PDEATHSIG kills the child if the test process dies,
// and 127 is the exit code when execv fails; a failed fork returns -1.
pid_t forkExec(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

void DaemonTest::SetUp() {
    if (::geteuid() != 0)
        GTEST_SKIP() << "vestrald tests need root (fanotify and mounts)";
    // Opens a throwaway fanotify group of the content class, with thread ids reported, to find out
    // whether the kernel supports permission events before anything is mounted.
    int probe = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_REPORT_TID, O_RDONLY);
    if (probe < 0)
        GTEST_SKIP() << "fanotify permission events are not available: " << std::strerror(errno);
    ::close(probe);
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "cannot make a private mount namespace: " << std::strerror(errno);
    // Marks every mount recursively private so that the tmpfs mounted below never propagates back
    // to the host's namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);

    // mkdtemp rewrites the XXXXXX in this array in place, so the array must be writable.
    char folder[] = "/tmp/vestrald-daemon-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    work_ = folder;
    root_ = work_ + "/fs";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(work_ + "/bin");
    ASSERT_EQ(::mount("vestrald-test", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m"), 0)
        << std::strerror(errno);
    mounted_ = true;
    // The drive bit is the tmpfs's index in the mount table; if the same mount point appears
    // twice, the last match wins.
    auto table = readMountTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].mountPoint == root_)
            driveBit_ = static_cast<int>(i);
    }
    // The drive mask is a uint32_t, so only indices 0 to 31 can be expressed; at index 40, for
    // example, the test is skipped.
    if (driveBit_ < 0 || driveBit_ >= 32)
        GTEST_SKIP() << "the test file system is not among the first 32 mounts";
    watched_ = root_;
    ::setenv("VESTRAL_DEVICE_DIR", (work_ + "/devices").c_str(), 1);
}

// The device handles and the eventfd are closed first, then the daemon and any unreaped openers
// are killed. MNT_DETACH unmounts the tmpfs even if something still holds it busy, and only after
// that is the work folder removed.
void DaemonTest::TearDown() {
    monitor_.reset();
    items_.reset();
    requests_.reset();
    if (questionEvent_ >= 0)
        ::close(questionEvent_);
    if (daemon_ > 0)
        killDaemon(SIGKILL);
    for (pid_t child : children_) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (mounted_)
        ::umount2(root_.c_str(), MNT_DETACH);
    if (!work_.empty())
        std::filesystem::remove_all(work_);
}

void DaemonTest::watchInstead(const std::string& mountPoint) {
    auto table = readMountTable();
    driveBit_ = -1;
    // Resetting driveBit_ to -1 first makes a mount that is missing, or that sits beyond index 31,
    // fail the assertion below instead of silently keeping the tmpfs bit.
    for (size_t i = 0; i < table.size() && i < 32; ++i) {
        if (table[i].mountPoint == mountPoint)
            driveBit_ = static_cast<int>(i);
    }
    ASSERT_GE(driveBit_, 0) << mountPoint << " is not among the first 32 mounts";
    watched_ = mountPoint;
}

platform::UniqueFd DaemonTest::launchDaemon(int questionTimeoutMs) {
    std::vector<std::string> args = {"vestrald",
                                     "--device-dir",
                                     work_ + "/devices",
                                     "--question-timeout",
                                     std::to_string(questionTimeoutMs),
                                     "--allow-mount",
                                     watched_};
    // Extra daemon arguments go after the fixed ones.
    args.insert(args.end(), daemonArgs_.begin(), daemonArgs_.end());
    // $VESTRALD_UNDER_TEST runs the tests against another build (an older one, to show what it
    // let through).
    const char* other = std::getenv("VESTRALD_UNDER_TEST");
    daemon_ = forkExec(other && *other ? other : VESTRALD_PATH, args);
    EXPECT_GT(daemon_, 0);
    // Gives an invalid descriptor when the kernel lacks pidfd_open or the fork failed.
    return platform::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, daemon_, 0)));
}

void DaemonTest::startDaemon(int questionTimeoutMs) {
    // Ready means both devices accept connections; a daemon that ends at start ends the wait
    // (where the kernel offers no pidfd, it ends at the time-out instead).
    platform::UniqueFd daemon = launchDaemon(questionTimeoutMs);
    ASSERT_GT(daemon_, 0);
    platform::DeviceWait ready = platform::waitForDevices(
        {VESTRAL_CONTROL_DEVICE, VESTRAL_MONITOR_DEVICE}, std::chrono::seconds(15), daemon.get());
    ASSERT_NE(ready, platform::DeviceWait::Abandoned) << "vestrald ended at start";
    // Checked after the Abandoned case because, without a pidfd, a daemon that has ended shows up
    // only here; WNOHANG returns 0 while the daemon still runs.
    ASSERT_EQ(::waitpid(daemon_, nullptr, WNOHANG), 0) << "vestrald ended at start";
    ASSERT_EQ(ready, platform::DeviceWait::Ready) << "vestrald did not serve its devices";
    monitor_ = platform::DeviceHandle::open(VESTRAL_MONITOR_DEVICE);
    ASSERT_TRUE(monitor_);
    items_ = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE);
    // Two separate handles on the control device: items_ carries item and plain control requests,
    // and requests_ carries the question event, fetches and replies.
    requests_ = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE);
    ASSERT_TRUE(items_ && requests_);
}

void DaemonTest::killDaemon(int signal) {
    ::kill(daemon_, signal);
    ::waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
}

void DaemonTest::engineStartup() {
    uint32_t version = 0;
    ASSERT_TRUE(monitor_->control(IOCTL_VESTRAL_GET_VERSION, nullptr, 0, &version, 4));
    // The version must be exactly 400.
    ASSERT_EQ(version, 400u);
    ASSERT_TRUE(monitor_->control(IOCTL_VESTRAL_STARTUP, nullptr, 0, nullptr, 0));
    // One bit per watched file system; with driveBit_ 3 the mask is 0x8. The same variable serves
    // as both the input buffer and the output buffer.
    uint32_t mask = 1u << driveBit_;
    ASSERT_TRUE(monitor_->control(IOCTL_VESTRAL_SET_DRIVES, &mask, 4, &mask, 4));
    uint8_t mode = 0;
    uint32_t start = 1;
    ASSERT_TRUE(monitor_->control(IOCTL_VESTRAL_SET_TIME_MODE, &mode, 1, nullptr, 0));
    ASSERT_TRUE(monitor_->control(IOCTL_VESTRAL_START_CAPTURE, &start, 4, nullptr, 0));
}

void DaemonTest::applyItems(const std::vector<std::pair<std::string, std::string>>& items) {
    auto table = makeItemTable(items);
    ASSERT_TRUE(
        items_->control(IOCTL_CONTROL_APPLY_ITEMS, table.get(), sizeof(ItemTable), nullptr, 0));
}

void DaemonTest::control(uint32_t code) {
    ASSERT_TRUE(items_->control(code, nullptr, 0, nullptr, 0)) << std::hex << code;
}

void DaemonTest::listen() {
    if (questionEvent_ >= 0)
        ::close(questionEvent_);
    // Non-blocking, so the read in waitQuestion never blocks even if another reader has emptied
    // the counter.
    questionEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uint32_t handle = static_cast<uint32_t>(questionEvent_);
    // The descriptor number is passed both as the 4-byte payload and as the call's descriptor
    // argument.
    ASSERT_TRUE(requests_->control(IOCTL_CONTROL_SET_QUESTION_EVENT, &handle, 4, nullptr, 0,
                                   nullptr, questionEvent_));
}

std::optional<AccessQuestion> DaemonTest::waitQuestion(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        AccessQuestion question{};
        // Valid is preset to 1, and a question is returned only when the fetch succeeds and Valid
        // is still 1 afterwards.
        question.Valid = 1;
        // The engine fetches after each wake-up; a fetch may also find the question at once.
        if (requests_->control(IOCTL_CONTROL_FETCH_QUESTION, nullptr, 0, &question,
                               sizeof(question)) &&
            question.Valid == 1)
            return question;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd wait{questionEvent_, POLLIN, 0};
        // Each poll waits at most 50 ms, so the fetch above is retried at least that often even
        // when no event arrives; a 5000 ms wait therefore makes about 100 attempts. Reading the
        // eventfd resets its counter so the next poll waits again.
        if (::poll(&wait, 1, static_cast<int>(std::min<long>(left.count(), 50))) == 1) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(questionEvent_, &count, sizeof(count));
        }
    }
}

bool DaemonTest::reply(AccessQuestion question, AccessDecision decision) {
    question.Decision = decision;
    return requests_->control(IOCTL_CONTROL_REPLY, &question, sizeof(question), nullptr, 0);
}

std::vector<std::string> DaemonTest::readEvents() {
    std::vector<uint8_t> buffer(VESTRAL_EVENT_BUFFER_SIZE);
    uint32_t count = 0;
    std::vector<std::string> texts;
    if (!monitor_->control(IOCTL_VESTRAL_READ_EVENTS, nullptr, 0, buffer.data(),
                           VESTRAL_EVENT_BUFFER_SIZE, &count))
        return texts;
    // Each entry is a 16-byte header followed by NUL-terminated text, padded to a multiple of 4
    // bytes. A 5-character text takes (5+4)&~3 = 8 bytes, so the entry is 24 bytes long.
    for (size_t at = 0; at + sizeof(EventEntryHeader) < count;) {
        std::string text(reinterpret_cast<const char*>(buffer.data() + at + 16));
        at += 16 + ((text.size() + 4) & ~size_t{3});
        texts.push_back(text);
    }
    return texts;
}

std::string DaemonTest::itemPrograms(size_t index) {
    auto table = std::make_unique<ItemTable>();
    if (!items_->control(IOCTL_CONTROL_GET_ITEMS, nullptr, 0, table.get(), sizeof(ItemTable)))
        return "<read failed>";
    if (index >= table->Count)
        return "<no item>";
    // The programs field is taken by its stored length, not read up to a NUL.
    return std::string(table->Items[index].Programs, table->Items[index].ProgramsLength);
}

std::string DaemonTest::program(const std::string& name) {
    std::string path = work_ + "/bin/" + name;
    // The opener binary is copied once for each name and reused by later calls.
    if (!std::filesystem::exists(path))
        std::filesystem::copy_file(OPENER_PATH, path);
    return path;
}

pid_t DaemonTest::spawn(const std::string& programName, const std::string& path, const char* mode) {
    pid_t pid = forkExec(program(programName), {programName, path, mode});
    children_.push_back(pid);
    return pid;
}

std::optional<int> DaemonTest::waitExit(pid_t pid, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::erase(children_, pid);
            // A child that ended by a signal reports 200. Removing it from children_ keeps
            // TearDown from killing a pid that may since have been reused.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

int DaemonTest::run(const std::string& programName, const std::string& path, const char* mode) {
    // Returns -1 on time-out; the child then stays in children_ and is killed in TearDown.
    return waitExit(spawn(programName, path, mode)).value_or(-1);
}

bool DaemonTest::waitBlockedOn(pid_t pid, const std::string& path, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
        long nr = -1;
        std::string dirfd, pathArg;
        // /proc/<pid>/syscall lists the system call number, then the arguments in hex; openat's
        // second argument is the path pointer. When the process is not inside a system call, nr
        // stays -1.
        file >> nr >> dirfd >> pathArg;
        if (nr == 257) {  // openat: read the path argument from the opener
            // Reads one byte beyond the path, so the path matches only if a NUL follows it; a
            // longer path that merely starts with the same text does not count.
            std::vector<char> text(path.size() + 1);
            iovec local{text.data(), text.size()};
            iovec remote{reinterpret_cast<void*>(std::stoull(pathArg, nullptr, 16)), text.size()};
            if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) ==
                    static_cast<ssize_t>(text.size()) &&
                std::string(text.data(), path.size()) == path && text.back() == '\0')
                return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

}  // namespace vestrald
