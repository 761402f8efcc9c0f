// The scheduler of follow-ups and write-backs: tasks run in order of their due time (ties in the
// order given), never before it, and drain returns only once everything given has run.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "delayed_tasks.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DelayedTasks, RunsEachTaskAtItsTimeInOrder) {
    std::mutex mutex;
    std::vector<std::pair<int, Clock::time_point>> ran;
    auto task = [&](int id) {
        return [&, id] {
            std::lock_guard lock(mutex);
            ran.emplace_back(id, Clock::now());
        };
    };
    auto start = Clock::now();
    {
        engine::DelayedTasks tasks;
        tasks.schedule(60ms, task(3));
        tasks.schedule(20ms, task(1));
        tasks.schedule(20ms, task(2));
        tasks.schedule(0ms, task(0));
        tasks.drain();
        std::lock_guard lock(mutex);
        ASSERT_EQ(ran.size(), 4u);
        tasks.schedule(10ms, task(4));  // left for the destructor to run
    }
    ASSERT_EQ(ran.size(), 5u);
    const std::chrono::milliseconds due[] = {0ms, 20ms, 20ms, 60ms};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ran[i].first, i);
        EXPECT_GE(ran[i].second - start, due[i]);
    }
    EXPECT_EQ(ran[4].first, 4);
}

TEST(DelayedTasks, AFailingTaskDoesNotStopTheOthers) {
    engine::DelayedTasks tasks;
    int ran = 0;
    tasks.schedule(0ms, [] { throw std::runtime_error("follow-up failed"); });
    tasks.schedule(1ms, [&] { ++ran; });
    tasks.drain();
    EXPECT_EQ(ran, 1);
}

TEST(DelayedTasks, DrainWithNothingScheduledReturnsAtOnce) {
    engine::DelayedTasks tasks;
    tasks.drain();
}

}  // namespace
