// Warning lines per second through the engine's event path, against plain appends of the same
// lines. Measured in one run, each iteration one read's worth of kEntries events:
//   BM_AppendOnly       baseline: the same lines appended with open, append, close each;
//   BM_EventToLogLine   the walk over the read's bytes, the parse into a record, the dispatch
//                       and WriteWarningLog: the configuration read for every line (LogPath,
//                       then the mail switch), the day's file opened, appended to and closed.
// Alert mail is off (MailLog=NO), as on most hosts; no journal runs here.
// The two run interleaved, several times over, and the medians are compared, so that a busy
// machine slows both alike.
// Target: the event path at least half the baseline's rate (rate ratio >= 0.5).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "event_dispatch.h"
#include "event_parser.h"
#include "event_walker.h"
#include "platform/log_file.h"
#include "warning_log.h"

namespace {

constexpr int kEntries = 64;
std::string gDir;

void append(std::vector<uint8_t>& bytes, uint32_t tag, const std::string& text) {
    const size_t at = bytes.size();
    bytes.resize(at + 16 + ((text.size() + 4) & ~size_t{3}), 0);
    const uint64_t fileTime = (1'773'000'000ull + 11'644'473'600ull) * 10'000'000;
    std::memcpy(bytes.data() + at + 4, &tag, 4);
    std::memcpy(bytes.data() + at + 8, &fileTime, 8);
    std::memcpy(bytes.data() + at + 16, text.data(), text.size());
}

// One read: denied and allowed opens of files under a project folder.
std::vector<uint8_t> eventRead() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kEntries; ++i) {
        append(bytes, static_cast<uint32_t>(i),
               std::string(i % 2 ? "EDIT.EXE\tWRITE\t" : "backup-tool\tREAD\t") +
                   "/srv/projects/quarterly/reports/2026/summary-" + std::to_string(i) + ".txt\t" +
                   (i % 2 ? "DENY ONCE" : "ALLOW ALWAYS"));
    }
    return bytes;
}

void BM_AppendOnly(benchmark::State& state) {
    // The very lines the event path writes.
    std::vector<std::string> lines;
    engine::EventParser parser;
    const auto bytes = eventRead();
    engine::walkEventBuffer(bytes, [&](const engine::EventEntryView& entry, size_t) {
        EventRecord record;
        parser.parse(entry, record);
        lines.push_back(engine::composeWarningLine(record));
    });
    const std::string file = gDir + "/baseline.txt";
    for (auto _ : state) {
        for (const std::string& line : lines)
            platform::appendToLogFile(file, line);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AppendOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EventToLogLine(benchmark::State& state) {
    engine::Switches switches;
    switches.setProtectionActive(true);
    engine::Callbacks callbacks;
    alignas(8) static unsigned char block[engine::kSharedSectionSize + 3];
    engine::SharedSection shared(block);
    engine::WarningLog log;  // the system's pieces: program directory, clock, mail, journal
    engine::DispatchTargets targets;
    targets.switches = &switches;
    targets.callbacks = &callbacks;
    targets.shared = &shared;
    targets.writeWarningLog = [&log](const EventRecord& record) { log.write(record); };
    engine::EventDispatcher dispatcher(std::move(targets));
    engine::EventParser parser;
    EventRecord scratch;
    const auto bytes = eventRead();
    for (auto _ : state) {
        engine::walkEventBuffer(bytes, [&](const engine::EventEntryView& entry, size_t) {
            const engine::EventClass eventClass = parser.parse(entry, scratch);
            dispatcher.dispatch(scratch, eventClass);
        });
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_EventToLogLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps every repetition's seconds per iteration, by benchmark name.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                               static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median seconds per iteration, or 0 when the benchmark did not run.
    double median(const std::string& name) {
        std::vector<double>& all = seconds_[name];
        if (all.empty())
            return 0;
        std::sort(all.begin(), all.end());
        return all[all.size() / 2];
    }

  private:
    std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    gDir = (std::filesystem::temp_directory_path() / "corvantis-log-XXXXXX").string();
    if (!::mkdtemp(gDir.data()))
        return 1;
    ::setenv("CORVANTIS_PROGRAM_DIR", gDir.c_str(), 1);
    std::ofstream(gDir + "/Corvantis.ini")
        << "[Advanced]\nLogPath=\nMailLog=NO\nMailAddr=ops@example.com\n"
           "MailServer=mail.example\nMailUser=alice@example.com\nMailPass=pw\n";

    // Defaults that the command line may override.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.median("BM_AppendOnly");
    const double path = reporter.median("BM_EventToLogLine");
    if (base > 0 && path > 0) {
        const double baseRate = kEntries / base, pathRate = kEntries / path;
        std::printf("append only      %12.0f lines/s\n", baseRate);
        std::printf("event to log     %12.0f lines/s\n", pathRate);
        std::printf("rate ratio       %12.3f (target >= 0.5)\n", pathRate / baseRate);
    }
    std::filesystem::remove_all(gDir);
    return 0;
}
