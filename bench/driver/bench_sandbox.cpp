/*
 * Gives the driver benchmarks a private mount namespace with a tmpfs of their own, starts listener
 * processes on it that die with this one, waits until they are ready, and configures vestrald
 * through its control and monitor devices. Sandbox::enter must come first: it fills in the root
 * and the drive bit, and it sets VESTRAL_DEVICE_DIR, which startVestrald and the device opens then
 * read. place() always starts from the affinity captured on its first call, so the two placements
 * can follow each other in either order.
 */
#include "bench_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "mount_table.h"
#include "name_matching.h"
#include "platform/device_channel.h"
#include "platform/device_readiness.h"
#include "platform/unique_fd.h"

namespace drvbench {

namespace {

cpu_set_t startMask() {
    // Computed once, on the first call and so before any narrowing; a later AnyCpu gets the full
    // starting set back rather than the single CPU a SameCpu call left behind.
    static const cpu_set_t mask = [] {
        cpu_set_t all;
        CPU_ZERO(&all);
        ::sched_getaffinity(0, sizeof(all), &all);
        return all;
    }();
    return mask;
}

// Forks and runs `argv` (argv[0] is the program's path); the child dies with us.
pid_t launch(const std::vector<std::string>& argv, int keepFd = -1) {
    // Built before the fork; the pointers refer into `argv`, which outlives the execv in the
    // child.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The ready pipe is opened with O_CLOEXEC; clearing the flag on `keepFd` alone lets just
        // that descriptor survive execv.
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

Sandbox::~Sandbox() {
    // Detaches the tmpfs before removing the work folder, so remove_all deletes the mount point
    // rather than the tmpfs contents.
    if (mounted_)
        ::umount2(root_.c_str(), MNT_DETACH);
    if (!work_.empty())
        std::filesystem::remove_all(work_);
}

bool Sandbox::enter(const char* tmpfsSize) {
    // Opened only to prove fanotify permission events are available, then closed at once.
    int probe = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (::geteuid() != 0 || probe < 0 || ::unshare(CLONE_NEWNS) != 0) {
        std::puts("needs root, fanotify and a private mount namespace; skipped");
        if (probe >= 0)
            ::close(probe);
        return false;
    }
    ::close(probe);
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    char folder[] = "/tmp/vestrald-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return false;
    work_ = folder;
    root_ = work_ + "/fs";
    std::filesystem::create_directories(root_);
    std::string options = std::string("size=") + tmpfsSize;
    if (::mount("vestrald-bench", root_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        std::printf("cannot mount a tmpfs: %s\n", std::strerror(errno));
        return false;
    }
    mounted_ = true;
    auto table = vestrald::readMountTable();
    // The drive mask is 32 bits, so only the first 32 mounts can be named; a tmpfs at index 5
    // gives driveMask() 0x20. If the root appears more than once, the last match wins.
    for (size_t i = 0; i < table.size() && i < 32; ++i) {
        if (table[i].mountPoint == root_)
            driveBit_ = static_cast<int>(i);
    }
    if (driveBit_ < 0) {
        std::puts("the benchmark's tmpfs is not among the first 32 mounts; skipped");
        return false;
    }
    ::setenv("VESTRAL_DEVICE_DIR", (work_ + "/devices").c_str(), 1);
    return true;
}

const char* placementName(Placement placement) {
    return placement == Placement::SameCpu ? "same-cpu" : "any-cpu";
}

void place(Placement placement) {
    cpu_set_t mask = startMask();
    if (placement == Placement::SameCpu) {
        // The last CPU this process may use: the first one takes more of the machine's interrupts.
        int last = -1;
        // Keeps the highest CPU in the mask: with CPUs {0,1,2,3} allowed, both processes go to CPU
        // 3.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &mask))
                last = cpu;
        }
        CPU_ZERO(&mask);
        CPU_SET(last, &mask);
    }
    ::sched_setaffinity(0, sizeof(mask), &mask);
}

pid_t startVestrald(const Sandbox& sandbox) {
    const char* other = std::getenv("VESTRALD_UNDER_TEST");
    // Set by Sandbox::enter, so this must follow a successful enter.
    std::string devices = std::getenv("VESTRAL_DEVICE_DIR");
    pid_t pid = launch({other && *other ? other : VESTRALD_PATH, "--device-dir", devices,
                        "--allow-mount", sandbox.root()});
    // The daemon's pidfd is handed to the device wait along with its 15-second limit.
    platform::UniqueFd watch(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    auto ready = platform::waitForDevices({VESTRAL_CONTROL_DEVICE, VESTRAL_MONITOR_DEVICE},
                                          std::chrono::seconds(15), watch.get());
    if (ready != platform::DeviceWait::Ready) {
        stopListener(pid);
        return -1;
    }
    return pid;
}

pid_t startFloor(const Sandbox& sandbox, bool readlinks) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> argv = {FLOOR_PATH, sandbox.root(), std::to_string(ready[1])};
    if (readlinks)
        argv.push_back("--readlinks");
    pid_t pid = launch(argv, ready[1]);
    ::close(ready[1]);
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    bool up = ::poll(&wait, 1, 15000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!up) {
        stopListener(pid);
        return -1;
    }
    return pid;
}

void stopListener(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

double cpuSeconds(pid_t pid) {
    clockid_t clock;
    timespec spent{};
    // Returns 0 when the process's clock cannot be read; 1 s and 500000000 ns give 1.5.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0)
        return 0;
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

std::unique_ptr<ItemTable> itemTable(const Items& items) {
    auto table = std::make_unique<ItemTable>();
    for (const auto& [name, programs] : items) {
        // Items past VESTRAL_ITEMS_MAX are dropped without an error.
        if (table->Count >= VESTRAL_ITEMS_MAX)
            break;
        ProtectedItem& record = table->Items[table->Count++];
        std::memcpy(record.Name, name.data(), name.size());
        std::memcpy(record.Programs, programs.data(), programs.size());
        // Name and program lengths travel beside the copied bytes, so the strings need no
        // terminator.
        record.NameLength = static_cast<uint32_t>(name.size());
        record.ProgramsLength = static_cast<uint32_t>(programs.size());
    }
    return table;
}

bool applyItems(const Items& items) {
    auto control = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE);
    auto table = itemTable(items);
    return control &&
           control->control(IOCTL_CONTROL_APPLY_ITEMS, table.get(), sizeof(ItemTable), nullptr, 0);
}

bool configureVestrald(const Sandbox& sandbox, const Items& items, bool executableProtection) {
    auto monitor = platform::DeviceHandle::open(VESTRAL_MONITOR_DEVICE);
    auto control = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE);
    uint32_t mask = sandbox.driveMask();
    // Each step runs only if the previous one succeeded: drive mask, items, protection on, then
    // executable protection on or off. Both handles are closed on return.
    return monitor && control && monitor->control(IOCTL_VESTRAL_SET_DRIVES, &mask, 4, nullptr, 0) &&
           applyItems(items) &&
           control->control(IOCTL_CONTROL_PROTECT_ON, nullptr, 0, nullptr, 0) &&
           control->control(executableProtection ? IOCTL_CONTROL_EXE_ON : IOCTL_CONTROL_EXE_OFF,
                            nullptr, 0, nullptr, 0);
}

std::string selfAsPermitted() {
    return vestrald::upperAscii(
               std::filesystem::read_symlink("/proc/self/exe").filename().string()) +
           ":";
}

}  // namespace drvbench
