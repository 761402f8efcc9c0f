#include "platform/service_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "temp_dir.h"

namespace platform {
namespace {

// Runs runService in a child that the local manager "started" (its registry folder and service
// name in the environment); the handlers leave marks in the folder.
pid_t startChild(const TempDir& dir, bool startSucceeds) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("CORVANTIS_SCM_DIR", dir.path().c_str(), 1);
        ::setenv("CORVANTIS_SCM_SERVICE", "Probe", 1);
        ::unsetenv("NOTIFY_SOCKET");
        ServiceHandlers handlers;
        handlers.onStart = [&] {
            writeWholeFile(dir.file("started"), "");
            return startSucceeds;
        };
        handlers.onStop = [&] { writeWholeFile(dir.file("stopped"), ""); };
        ::_exit(runService("Probe", handlers));
    }
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServiceRunnerTest, ReportsRunningAndStopsOnSigterm) {
    TempDir dir;
    pid_t pid = startChild(dir, true);
    ASSERT_GT(pid, 0);
    // The status file is the readiness signal the local manager itself waits on.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readWholeFile(dir.file("Probe.status")) != "4\n" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(readWholeFile(dir.file("Probe.status")), "4\n");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitStatus(pid), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("stopped")));
    EXPECT_EQ(readWholeFile(dir.file("Probe.status")), "1\n");
}

TEST(ServiceRunnerTest, FailedStartExitsNonZeroWithoutStopHandler) {
    TempDir dir;
    pid_t pid = startChild(dir, false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("started")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("stopped")));
    EXPECT_EQ(readWholeFile(dir.file("Probe.status")), "1\n");
}

}  // namespace
}  // namespace platform
