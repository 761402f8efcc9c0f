// A console reporter that also keeps each benchmark's real time per iteration (and its user
// counters), so that a benchmark's main can print ratios against a baseline measured in the same
// run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            std::string name = baseName(run.benchmark_name());
            seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& [key, counter] : run.counters)
                counters_[name][key] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds of real time per iteration, by benchmark name without its options.
    const std::map<std::string, double>& measured() const { return seconds_; }

    // A user counter of a benchmark as reported (after its own averaging); nullptr when absent.
    const double* counter(const std::string& name, const std::string& key) const {
        auto run = counters_.find(name);
        if (run == counters_.end())
            return nullptr;
        auto found = run->second.find(key);
        return found == run->second.end() ? nullptr : &found->second;
    }

    // Prints "<name> <us per iteration> <time ratio> x <baseline> (<us>)"; nothing when either
    // did not run.
    void printRatio(const std::string& name, const std::string& baseline) const {
        auto run = seconds_.find(name);
        auto base = seconds_.find(baseline);
        if (run == seconds_.end() || base == seconds_.end() || base->second <= 0)
            return;
        std::printf("%-46s %10.3f us %8.3f x %s (%.3f us)\n", name.c_str(), run->second * 1e6,
                    run->second / base->second, baseline.c_str(), base->second * 1e6);
    }

    // printRatio for every measured name that starts with `prefix`, other than the baseline.
    void printRatios(const std::string& baseline, const std::string& prefix = "") const {
        for (const auto& [name, seconds] : seconds_) {
            if (name != baseline && name.rfind(prefix, 0) == 0)
                printRatio(name, baseline);
        }
    }

  private:
    // The name without the options google benchmark appends ("/min_time:3.000", "/real_time").
    static std::string baseName(std::string name) {
        for (const std::string option : {"/real_time", "/min_time:"}) {
            size_t at = name.rfind(option);
            if (at != std::string::npos && name.find('/', at + 1) == std::string::npos)
                name.resize(at);
        }
        return name;
    }

    std::map<std::string, double> seconds_;
    std::map<std::string, std::map<std::string, double>> counters_;
};
