// Questions answered per second with pop-ups hidden (every answer DenyOnce, a follow-up 200 ms
// later), each figure against a loop that fetches and answers at once, in the same run:
//   - fake/...: through the fake driver, one question put after the other;
//   - vestrald/...: through the real vestrald on a private tmpfs, a process walking a protected
//     folder (one held open, one question per file). Needs root, fanotify and a private mount
//     namespace; says so and skips that part otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_sandbox.h"
#include "engine_api.h"
#include "fake_driver.h"
#include "platform/ascii_text.h"
#include "platform/device_channel.h"
#include "platform/shareable_event.h"
#include "platform/stop_event.h"
#include "vestral.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The least an engine can do: hand over an event, then fetch and answer DenyOnce at once, with
// no follow-up and no debug text. What the driver sustains with such an engine is the baseline.
class AnswerAtOnce {
  public:
    explicit AnswerAtOnce(const std::string& deviceDir)
        : handle_(platform::DeviceHandle::openIn(deviceDir, VESTRAL_CONTROL_DEVICE)),
          event_(platform::ShareableEvent::create()),
          stop_(platform::StopEvent::create()) {
        uint32_t value = static_cast<uint32_t>(event_->handle());
        listening_ = handle_ && handle_->control(IOCTL_CONTROL_SET_QUESTION_EVENT, &value, 4,
                                                 nullptr, 0, nullptr, event_->handle());
        if (listening_)
            thread_ = std::thread([this] { run(); });
    }
    ~AnswerAtOnce() {
        stop_->set();
        if (thread_.joinable())
            thread_.join();
        uint32_t none = 0;
        if (handle_)
            handle_->control(IOCTL_CONTROL_SET_QUESTION_EVENT, &none, 4, nullptr, 0);
    }
    bool listening() const { return listening_; }

  private:
    void run() {
        auto question = std::make_unique<AccessQuestion>();
        while (event_->waitUnless(*stop_, 1000ms) !=
               platform::ShareableEvent::WaitResult::Stopped) {
            question->Valid = 1;
            uint32_t returned = 0;
            if (!handle_->control(IOCTL_CONTROL_FETCH_QUESTION, nullptr, 0, question.get(),
                                  sizeof(AccessQuestion), &returned) ||
                returned != sizeof(AccessQuestion) || question->Valid != 1)
                continue;
            question->Decision = DenyOnce;
            handle_->control(IOCTL_CONTROL_REPLY, question.get(), sizeof(AccessQuestion), nullptr,
                             0);
        }
    }

    std::unique_ptr<platform::DeviceHandle> handle_;
    std::optional<platform::ShareableEvent> event_;
    std::optional<platform::StopEvent> stop_;
    bool listening_ = false;
    std::thread thread_;
};

// An engine of this process with pop-ups hidden and its access channel open.
std::unique_ptr<engine::Engine> openEngine(const std::string& deviceDir) {
    engine::Environment env = engine::systemEnvironment();
    env.deviceDir = deviceDir;
    env.popupsHidden = [] { return true; };
    auto instance = std::make_unique<engine::Engine>(std::move(env));
    if (engine::rtBeginControl(*instance) != 1)
        return nullptr;
    return instance;
}

// ---- Through the fake driver ---------------------------------------------------------------

AccessQuestion benchQuestion() {
    AccessQuestion question{};
    std::strcpy(question.FilePath, "/srv/protected/file.txt");
    std::strcpy(question.Process, "WALKER");
    std::strcpy(question.ItemName, "/SRV/PROTECTED");
    std::strcpy(question.ItemPrograms, "EDITOR:");
    return question;
}

void putQuestions(benchmark::State& state, fake::FakeDriver& driver) {
    const AccessQuestion question = benchQuestion();
    size_t answered = driver.count(IOCTL_CONTROL_REPLY);
    for (auto _ : state) {
        if (!driver.postQuestion(question) ||
            !driver.waitForCount(IOCTL_CONTROL_REPLY, ++answered, 10s)) {
            state.SkipWithError("a question went unanswered");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void fakeAnswerAtOnce(benchmark::State& state) {
    fake::FakeDriver driver;
    driver.setKeepLog(false);
    AnswerAtOnce answerer(driver.deviceDir());
    if (!answerer.listening()) {
        state.SkipWithError("the fake driver took no event");
        return;
    }
    putQuestions(state, driver);
}

void fakeAccessThread(benchmark::State& state) {
    fake::FakeDriver driver;
    driver.setKeepLog(false);
    auto instance = openEngine(driver.deviceDir());
    if (!instance || !driver.waitForCount(IOCTL_CONTROL_SET_QUESTION_EVENT, 2, 10s)) {
        state.SkipWithError("the access channel did not open");
        return;
    }
    putQuestions(state, driver);
}

// ---- Through vestrald ------------------------------------------------------------------------

constexpr int kFiles = 2000;
std::string gRoot, gDevices;

// A process of its own (this one is exempt, holding the devices) opens every protected file
// once; each open is held and put as a question. The number of opens refused.
int walkProtectedFolder() {
    pid_t walker = ::fork();
    if (walker == 0) {
        int refused = 0;
        char path[512];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(path, sizeof(path), "%s/prot/f%d", gRoot.c_str(), i);
            int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            else
                ++refused;
        }
        ::_exit(refused == kFiles ? 0 : 1);
    }
    int status = 0;
    ::waitpid(walker, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kFiles : 0;
}

void walk(benchmark::State& state) {
    for (auto _ : state) {
        if (walkProtectedFolder() != kFiles) {
            state.SkipWithError("an open was let through or went unanswered");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void vestraldAnswerAtOnce(benchmark::State& state) {
    AnswerAtOnce answerer(gDevices);
    if (!answerer.listening()) {
        state.SkipWithError("vestrald took no event");
        return;
    }
    walk(state);
}

void vestraldAccessThread(benchmark::State& state) {
    auto instance = openEngine(gDevices);
    if (!instance) {
        state.SkipWithError("the access channel did not open");
        return;
    }
    walk(state);
}

// Keeps the best (shortest) real time per iteration of each benchmark over its repetitions: on a
// busy machine the best run is the one least disturbed by others.
class BestOfReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred)
                continue;
            double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            std::string name = run.run_name.function_name;
            auto it = best_.find(name);
            if (it == best_.end() || seconds < it->second)
                best_[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Questions per second of `name` and of `baseline` (best runs), and the one as a share of the
    // other.
    void printRates(const std::string& name, const std::string& baseline,
                    double questionsPerIteration) const {
        auto run = best_.find(name);
        auto base = best_.find(baseline);
        if (run == best_.end() || base == best_.end())
            return;
        double rate = questionsPerIteration / run->second;
        double baseRate = questionsPerIteration / base->second;
        std::printf("%-24s %8.0f questions/s = %5.1f %% of %s (%.0f questions/s)\n", name.c_str(),
                    rate, 100.0 * rate / baseRate, baseline.c_str(), baseRate);
    }

  private:
    std::map<std::string, double> best_;
};

// Sets up the private tmpfs with vestrald on it, one item (the protected folder, permitted to
// nobody here) and protection on, as the engine's start-up does; false (with the reason printed)
// when it cannot.
bool prepareDaemon(drvbench::Sandbox& sandbox, pid_t& daemon) {
    if (!sandbox.enter("16m")) {
        std::puts("access_bench: vestrald part skipped");
        return false;
    }
    gRoot = sandbox.root();
    gDevices = std::getenv("VESTRAL_DEVICE_DIR");
    fs::create_directories(gRoot + "/prot");
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(gRoot + "/prot/f" + std::to_string(i)) << "x";
    daemon = drvbench::startVestrald(sandbox);
    if (daemon <= 0 || !drvbench::configureVestrald(
                           sandbox, {{platform::upperAscii(gRoot + "/prot"), "NOBODY:"}})) {
        std::puts("access_bench: vestrald did not start; vestrald part skipped");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BestOfReporter reporter;
    constexpr int kRepetitions = 5;
    using Function = void (*)(benchmark::State&);
    using Entry = std::pair<const char*, Function>;
    for (auto [name, function] : {Entry{"fake/answer-at-once", fakeAnswerAtOnce},
                                  Entry{"fake/access-thread", fakeAccessThread}})
        benchmark::RegisterBenchmark(name, function)->UseRealTime()->Repetitions(kRepetitions);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();

    drvbench::Sandbox sandbox;
    pid_t daemon = -1;
    if (prepareDaemon(sandbox, daemon)) {
        for (auto [name, function] : {Entry{"vestrald/answer-at-once", vestraldAnswerAtOnce},
                                      Entry{"vestrald/access-thread", vestraldAccessThread}})
            benchmark::RegisterBenchmark(name, function)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    reporter.printRates("fake/access-thread", "fake/answer-at-once", 1);
    reporter.printRates("vestrald/access-thread", "vestrald/answer-at-once", kFiles);
    if (daemon > 0)
        drvbench::stopListener(daemon);
    benchmark::Shutdown();
    return 0;
}
