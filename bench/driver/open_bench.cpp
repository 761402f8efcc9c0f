// open+close on a private tmpfs, unwatched, under the floor listener and under vestrald, all in
// one run:
//   - plain: files under no item on a file system watched for executable protection (vestrald
//     caches them; the floor listener has no cache and is not measured there);
//   - protected: a protected file opened by a permitted program, a kernel round trip per open,
//     with the one item that protects it, then with 999 more items in front of it (folder
//     patterns, then patterns with a leading '*').
// Everything runs twice: opener and listener pinned to the same CPU, then free to run anywhere.
// Prints each figure as a ratio to the unwatched loop and to the floor listener, and the
// listener's CPU time per open against the floor's.
// Needs root and fanotify; prints why and exits 0 otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_sandbox.h"
#include "name_matching.h"
#include "ratio_reporter.h"

namespace {

using namespace drvbench;

constexpr int kPlainFiles = 64;
std::vector<std::string> gPlain;
std::vector<std::string> gProtected;
pid_t gListener = -1;  // whose CPU time the runs report

void openCloseLoop(benchmark::State& state, const std::vector<std::string>* paths) {
    double cpuBefore = gListener > 0 ? cpuSeconds(gListener) : 0;
    size_t i = 0;
    for (auto _ : state) {
        int fd = ::open((*paths)[i++ % paths->size()].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        ::close(fd);
    }
    if (gListener > 0)
        state.counters["listener_us"] = benchmark::Counter(
            (cpuSeconds(gListener) - cpuBefore) * 1e6, benchmark::Counter::kAvgIterations);
}

void run(RatioReporter& reporter, const std::string& name, const std::vector<std::string>* paths) {
    benchmark::RegisterBenchmark(name.c_str(), openCloseLoop, paths);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
}

// 999 items that cover nothing opened here, then the protecting item.
Items manyItems(const std::string& root, bool leadingStar, const std::string& permitted) {
    Items items;
    char name[96];
    for (int i = 0; i < 999; ++i) {
        if (leadingStar)
            std::snprintf(name, sizeof(name), "*/U%03d/*.KEY", i);
        else
            std::snprintf(name, sizeof(name), "%s/HOME/U%03d/DOCS/*", root.c_str(), i);
        items.emplace_back(name, "EDITOR:");
    }
    items.emplace_back(root + "/PROT", permitted);
    return items;
}

// Prints the listener's CPU time per open of `name` against that of `baseline`.
void printCpuRatio(const RatioReporter& reporter, const std::string& name,
                   const std::string& baseline) {
    const double* spent = reporter.counter(name, "listener_us");
    const double* floor = reporter.counter(baseline, "listener_us");
    if (spent && floor && *floor > 0)
        std::printf("%-46s %10.3f us %8.3f x %s (%.3f us)  [listener CPU per open]\n", name.c_str(),
                    *spent, *spent / *floor, baseline.c_str(), *floor);
}

bool measure(const Sandbox& sandbox, Placement placement, RatioReporter& reporter) {
    place(placement);
    const std::string p = std::string(placementName(placement)) + "/";
    run(reporter, p + "unwatched/plain", &gPlain);
    run(reporter, p + "unwatched/protected", &gProtected);

    for (bool readlinks : {false, true}) {
        gListener = startFloor(sandbox, readlinks);
        if (gListener < 0) {
            std::puts("the floor listener did not start");
            return false;
        }
        run(reporter, p + (readlinks ? "floor-readlinks" : "floor") + "/protected", &gProtected);
        stopListener(gListener);
        gListener = -1;
    }

    std::string root = vestrald::upperAscii(sandbox.root());
    std::string self = selfAsPermitted();
    gListener = startVestrald(sandbox);
    bool ok = gListener > 0 && configureVestrald(sandbox, {{root + "/PROT", self}});
    if (ok) {
        run(reporter, p + "vestrald/plain", &gPlain);
        run(reporter, p + "vestrald/protected-permitted", &gProtected);
        ok = applyItems(manyItems(root, false, self));
        if (ok)
            run(reporter, p + "vestrald/protected-1000-prefix-items", &gProtected);
        ok = ok && applyItems(manyItems(root, true, self));
        if (ok)
            run(reporter, p + "vestrald/protected-1000-star-items", &gProtected);
    }
    if (!ok)
        std::puts("vestrald did not start or refused its configuration");
    stopListener(gListener);
    gListener = -1;
    return ok;
}

void printSummary(const RatioReporter& reporter, Placement placement) {
    const std::string p = std::string(placementName(placement)) + "/";
    std::printf("\n%s: opener and listener %s\n", placementName(placement),
                placement == Placement::SameCpu ? "on one CPU" : "free to run anywhere");
    reporter.printRatio(p + "vestrald/plain", p + "unwatched/plain");
    for (const char* listener :
         {"floor/protected", "floor-readlinks/protected", "vestrald/protected-permitted"})
        reporter.printRatio(p + listener, p + "unwatched/protected");
    reporter.printRatio(p + "vestrald/protected-permitted", p + "floor/protected");
    reporter.printRatio(p + "vestrald/protected-permitted", p + "floor-readlinks/protected");
    for (const char* many :
         {"vestrald/protected-1000-prefix-items", "vestrald/protected-1000-star-items"})
        reporter.printRatio(p + many, p + "vestrald/protected-permitted");
    printCpuRatio(reporter, p + "vestrald/protected-permitted", p + "floor/protected");
    printCpuRatio(reporter, p + "vestrald/protected-permitted", p + "floor-readlinks/protected");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Sandbox sandbox;
    if (!sandbox.enter("8m")) {
        std::puts("vestrald_bench: skipped");
        return 0;
    }
    const std::string& root = sandbox.root();
    std::filesystem::create_directories(root + "/prot");
    for (int i = 0; i < kPlainFiles; ++i) {
        gPlain.push_back(root + "/f" + std::to_string(i));
        std::ofstream(gPlain.back()) << "x";
    }
    gProtected.push_back(root + "/prot/secret.txt");
    std::ofstream(gProtected.back()) << "x";

    RatioReporter reporter;
    int status = 0;
    for (Placement placement : {Placement::SameCpu, Placement::AnyCpu}) {
        if (!measure(sandbox, placement, reporter))
            status = 1;
    }
    for (Placement placement : {Placement::SameCpu, Placement::AnyCpu})
        printSummary(reporter, placement);
    benchmark::Shutdown();
    return status;
}
