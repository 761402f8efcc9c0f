// A workload: a walk that lists and reads every file of a 20,000-file tree on a private tmpfs,
// unwatched and under vestrald (one protected item elsewhere on the file system, executable
// protection on), in one run:
//   - warm: the same walk again and again, every file already seen once;
//   - renames: the same, while a file in the tree is renamed once a second, as editors, version
//     control and package managers do all the time.
// Everything runs twice: walker and daemon pinned to the same CPU, then free to run anywhere.
// Needs root and fanotify; prints why and exits 0 otherwise.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench_sandbox.h"
#include "name_matching.h"
#include "ratio_reporter.h"

namespace {

using namespace drvbench;

constexpr int kTop = 20, kMiddle = 10, kFiles = 100;  // 20 x 10 x 100 = 20,000 files
std::string gTree;

// Lists the folder `fd` (taken over) and reads one byte of each file below it; the files read.
size_t walk(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    size_t files = 0;
    char byte;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        int flags = entry->d_type == DT_DIR ? O_RDONLY | O_DIRECTORY : O_RDONLY;
        int child = ::openat(::dirfd(dir), entry->d_name, flags | O_CLOEXEC);
        if (child < 0)
            continue;  // renamed meanwhile
        if (entry->d_type == DT_DIR) {
            files += walk(child);
        } else {
            files += ::read(child, &byte, 1) == 1;
            ::close(child);
        }
    }
    ::closedir(dir);
    return files;
}

void walkLoop(benchmark::State& state) {
    for (auto _ : state) {
        size_t files = walk(::open(gTree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (files + 1 < size_t{kTop} * kMiddle * kFiles) {
            state.SkipWithError("the walk missed files");
            break;
        }
    }
}

// Renames one file of the tree back and forth, once a second, while it lives.
class Renamer {
  public:
    Renamer() {
        thread_ = std::thread([this] {
            std::string a = gTree + "/d00/s00/f000", b = a + ".renamed";
            std::unique_lock lock(mutex_);
            while (!stop_) {
                if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; }))
                    break;
                std::filesystem::rename(a, b);
                std::swap(a, b);
                ++renames_;
            }
            if (renames_ % 2)
                std::filesystem::rename(a, b);
        });
    }
    ~Renamer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int renames_ = 0;
    std::thread thread_;
};

void run(RatioReporter& reporter, const std::string& name, double seconds) {
    benchmark::RegisterBenchmark(name.c_str(), walkLoop)
        ->MinTime(seconds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
}

void measure(const std::string& p, RatioReporter& reporter) {
    walk(::open(gTree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // warm: seen once
    run(reporter, p + "/walk-warm", 3);
    Renamer renamer;
    run(reporter, p + "/walk-renames", 8);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Sandbox sandbox;
    if (!sandbox.enter("256m")) {
        std::puts("vestrald_walk_bench: skipped");
        return 0;
    }
    gTree = sandbox.root() + "/tree";
    char name[64];
    for (int top = 0; top < kTop; ++top) {
        for (int middle = 0; middle < kMiddle; ++middle) {
            std::snprintf(name, sizeof(name), "/d%02d/s%02d", top, middle);
            std::string folder = gTree + name;
            std::filesystem::create_directories(folder);
            for (int file = 0; file < kFiles; ++file) {
                std::snprintf(name, sizeof(name), "/f%03d", file);
                int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                [[maybe_unused]] ssize_t n = ::write(fd, "x", 1);
                ::close(fd);
            }
        }
    }
    std::filesystem::create_directories(sandbox.root() + "/prot");
    std::string protectedItem = vestrald::upperAscii(sandbox.root() + "/prot");

    RatioReporter reporter;
    int status = 0;
    for (Placement placement : {Placement::SameCpu, Placement::AnyCpu}) {
        place(placement);
        std::string p = placementName(placement);
        measure(p + "/unwatched", reporter);
        pid_t daemon = startVestrald(sandbox);
        if (daemon > 0 && configureVestrald(sandbox, {{protectedItem, selfAsPermitted()}})) {
            measure(p + "/vestrald", reporter);
        } else {
            std::puts("vestrald did not start or refused its configuration");
            status = 1;
        }
        stopListener(daemon);
    }
    std::puts("");
    for (Placement placement : {Placement::SameCpu, Placement::AnyCpu}) {
        std::string p = placementName(placement);
        for (const char* walkName : {"/walk-warm", "/walk-renames"})
            reporter.printRatio(p + "/vestrald" + walkName, p + "/unwatched" + walkName);
        reporter.printRatio(p + "/vestrald/walk-renames", p + "/unwatched/walk-warm");
    }
    benchmark::Shutdown();
    return status;
}
