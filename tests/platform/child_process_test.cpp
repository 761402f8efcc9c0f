// The dialog program's process: the connection end arrives as descriptor 3 and nothing else of
// the caller does, a program that cannot start says why, and the object ends (kills and reaps)
// what it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/child_process.h"
#include "platform/local_socket.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::LocalConnection;

// What the child wrote to descriptor 3 until it closed it.
std::string output(LocalConnection& ours) {
    std::string text;
    char c;
    while (ours.receiveAll(&c, 1, LocalConnection::Clock::now() + 10s) == LocalConnection::Io::Ok)
        text += c;
    return text;
}

TEST(ChildProcess, TheConnectionIsDescriptorThreeAndNothingElseLeaks) {
    // A descriptor of the caller's, deliberately without close-on-exec.
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int leaked = ::fcntl(null, F_DUPFD, 20);
    ::close(null);
    ASSERT_GE(leaked, 20);
    auto ends = platform::connectedPair();
    ASSERT_TRUE(ends);
    std::string script = "echo hello >&3; test -e /proc/self/fd/" + std::to_string(leaked) +
                         " && echo leaked >&3 || echo clean >&3";
    auto child = ChildProcess::start({"/bin/sh", "-c", script}, ends->second.handle());
    ::close(leaked);
    ASSERT_TRUE(child);
    ends->second.close();
    EXPECT_EQ(output(ends->first), "hello\nclean\n");
    EXPECT_TRUE(child->waitExit(std::chrono::steady_clock::now() + 10s));
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy) {
    TempDir dir;
    writeWholeFile(dir.file("plain"), "#!/bin/sh\n");
    auto ends = platform::connectedPair();
    ASSERT_TRUE(ends);
    int error = 0;
    EXPECT_FALSE(ChildProcess::start({dir.file("missing")}, ends->second.handle(), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ChildProcess::start({dir.file("plain")}, ends->second.handle(), &error));
    EXPECT_EQ(error, EACCES);
}

TEST(ChildProcess, WhatStillRunsIsKilledAndReaped) {
    auto ends = platform::connectedPair();
    ASSERT_TRUE(ends);
    pid_t pid = 0;
    {
        auto child = ChildProcess::start({"/bin/sleep", "1000"}, ends->second.handle());
        ASSERT_TRUE(child);
        pid = child->pid();
        EXPECT_FALSE(child->waitExit(std::chrono::steady_clock::now() + 10ms));
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "gone, and no zombie left";
}

}  // namespace
