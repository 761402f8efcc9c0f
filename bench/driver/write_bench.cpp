// A build's writes: a tree's worth of object files (20 folders of 50) created, written (16 KiB
// each) and closed, then rewritten in place as a rebuild does, and removed, on a private tmpfs:
// unwatched, under vestrald with executable protection off, and with it on (one protected item
// elsewhere on the file system). With protection on, every fresh empty file makes the daemon
// read the creating call's mode, and every open of a file with content reads its first bytes
// once (then the file is cached). Everything runs twice: writer and daemon pinned to the same
// CPU, then free to run anywhere. Needs root and fanotify; prints why and exits 0 otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_sandbox.h"
#include "ratio_reporter.h"

namespace {

using namespace drvbench;

constexpr int kFolders = 20, kFiles = 50;  // 1,000 object files
constexpr size_t kObjectSize = 16 * 1024;
std::vector<std::string> gObjects;

bool writeObject(const std::string& path, int extraFlags, const std::vector<char>& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, 0644);
    if (fd < 0)
        return false;
    bool whole =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return whole;
}

// One build: every object file created and written, then written again (a rebuild), then
// removed for the next round.
void buildLoop(benchmark::State& state) {
    const std::vector<char> content(kObjectSize, 'o');
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::string& object : gObjects) {
                if (!writeObject(object, 0, content)) {
                    state.SkipWithError("an object file could not be written");
                    return;
                }
            }
        }
        for (const std::string& object : gObjects)
            ::unlink(object.c_str());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gObjects.size()));
}

void run(RatioReporter& reporter, const std::string& name) {
    benchmark::RegisterBenchmark(name.c_str(), buildLoop)
        ->MinTime(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Sandbox sandbox;
    if (!sandbox.enter("128m")) {
        std::puts("vestrald_write_bench: skipped");
        return 0;
    }
    char name[64];
    for (int folder = 0; folder < kFolders; ++folder) {
        std::snprintf(name, sizeof(name), "/build/dir%02d", folder);
        std::filesystem::create_directories(sandbox.root() + name);
        for (int file = 0; file < kFiles; ++file)
            gObjects.push_back(sandbox.root() + name + "/unit" + std::to_string(file) + ".o");
    }
    std::filesystem::create_directories(sandbox.root() + "/prot");
    const Items items = {{sandbox.root() + "/prot", selfAsPermitted()}};

    RatioReporter reporter;
    int status = 0;
    for (Placement placement : {Placement::SameCpu, Placement::AnyCpu}) {
        place(placement);
        const std::string p = placementName(placement);
        run(reporter, p + "/unwatched/build");
        for (bool executables : {false, true}) {
            pid_t daemon = startVestrald(sandbox);
            if (daemon > 0 && configureVestrald(sandbox, items, executables)) {
                run(reporter, p + (executables ? "/exe-on" : "/exe-off") + "/build");
            } else {
                std::puts("vestrald did not start or refused its configuration");
                status = 1;
            }
            stopListener(daemon);
        }
    }
    std::puts("");
    for (Placement placement : {Placement::SameCpu, Placement::AnyCpu}) {
        const std::string p = placementName(placement);
        reporter.printRatio(p + "/exe-on/build", p + "/exe-off/build");
        reporter.printRatio(p + "/exe-off/build", p + "/unwatched/build");
        reporter.printRatio(p + "/exe-on/build", p + "/unwatched/build");
    }
    benchmark::Shutdown();
    return status;
}
