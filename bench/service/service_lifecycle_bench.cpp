// The protection service's start (to protection active) and stop with 1000 protected items,
// through the real engine and the fake driver on the other end of the device channel, against
// loading the same 1000 items alone (loadConfig) in the same run. The stop must not wait for the
// access-request thread's 10 s question wait: it ends it through its stop event.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_driver.h"
#include "ratio_reporter.h"
#include "service/config_loader.h"
#include "service/corvantis_svc.h"
#include "service/engine_service_steps.h"

namespace {

void writeIni(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Advanced]\nDataAlert=NO\nTjDfd=YES\n[protection]\n";
    for (int i = 0; i < 1000; ++i)
        out << "/HOME/USER/DOCUMENTS/PROJECT-" << i << "/*=VI:LESS:CAT:\n";
}

void BM_LoadConfig_1000Items(benchmark::State& state) {
    for (auto _ : state)
        if (!service::loadConfig("protection"))
            state.SkipWithError("loadConfig failed");
}
BENCHMARK(BM_LoadConfig_1000Items)->Unit(benchmark::kMillisecond);

// One start and one stop per iteration, timed apart.
void BM_Service_Start1000Items(benchmark::State& state) {
    for (auto _ : state) {
        service::EngineServiceSteps steps;
        service::TCorvantisSvc svc(steps);
        bool started = false, stopped = false;
        svc.ServiceStart(started);
        state.PauseTiming();
        if (!started)
            state.SkipWithError("the start failed");
        svc.ServiceStop(stopped);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Service_Start1000Items)->Unit(benchmark::kMillisecond);

void BM_Service_Stop1000Items(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        service::EngineServiceSteps steps;
        service::TCorvantisSvc svc(steps);
        bool started = false, stopped = false;
        svc.ServiceStart(started);
        if (!started)
            state.SkipWithError("the start failed");
        state.ResumeTiming();
        svc.ServiceStop(stopped);
    }
}
BENCHMARK(BM_Service_Stop1000Items)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() / "corvantis-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return 1;
    ::setenv("CORVANTIS_PROGRAM_DIR", dir.c_str(), 1);
    ::setenv("CORVANTIS_EVENT_LOG", (dir + "/events.log").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    writeIni(dir + "/Corvantis.ini");
    {
        fake::FakeDriver driver;
        driver.installAsDriverService(dir);
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios("BM_LoadConfig_1000Items", "BM_Service_");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
