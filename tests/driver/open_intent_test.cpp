#include "open_intent.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

namespace vestrald {
namespace {

TEST(OpenIntent, FromTheBlockedSystemCall) {
    struct Case {
        const char* line;
        OpenIntent intent;
    };
    // Lines as /proc/TID/syscall shows them on x86-64: NR, six arguments, stack and pc.
    const Case cases[] = {
        {"257 0xffffff9c 0x5625ea5bf045 0xc1 0x1a4 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create},
        {"257 0xffffff9c 0x5625ea5bf045 0x80000 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Read},
        {"257 0xffffff9c 0x5625ea5bf045 0x2 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Write},
        {"257 0xffffff9c 0x5625ea5bf045 0x200 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Write},
        {"2 0x5625ea5bf045 0x1 0x0 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Write},
        {"85 0x5625ea5bf045 0x1a4 0x0 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create},
        {"59 0x5625ea5bf045 0x1 0x2 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Read},
        {"304 0x3 0x55 0x0 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Read},  // by handle
        // openat2: its flags live in the opener's memory, which a sibling thread may rewrite
        // after the kernel read them. Never believed, whatever they say.
        {"437 0xffffff9c 0x55 0x1000 0x18 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Unknown},
        {"426 0x3 0x1 0x0 0x0 0x0 0x8 0x7ffd 0x7f10\n", OpenIntent::Unknown},    // io_uring_enter
        {"0 0x3 0x55 0x1000 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Unknown},  // read(2)
        {"running\n", OpenIntent::Unknown},
        {"-1 0x7ffd 0x7f10\n", OpenIntent::Unknown},
        {"257 0xffffff9c\n", OpenIntent::Unknown},
        {"257 zz 0x1 0x2 0x3 0x4 0x5 0x6 0x7\n", OpenIntent::Unknown},
        {"", OpenIntent::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intentFromSyscallLine(c.line), c.intent) << c.line;
    EXPECT_STREQ(operationWord(OpenIntent::Create), "CREATE");
    EXPECT_STREQ(operationWord(OpenIntent::Unknown), "OPEN");
}

// Of the calls held by a pre-access event only truncate(2) changes a file without an open
// that was judged; a line that shows no call counts as one.
TEST(OpenIntent, TruncateFromTheBlockedSystemCall) {
    struct Case {
        const char* line;
        bool truncate;
    };
    const Case cases[] = {
        {"76 0x7ffe 0x0 0x1 0x0 0x0 0x64 0x7ffd 0x7f10\n", true},         // truncate
        {"92 0xffd0 0x0 0x1 0x0 0x0 0x64 0xffd0 0xf7f0\n", true},         // a 32-bit truncate
        {"193 0xffd0 0x0 0x0 0x1 0x0 0x64 0xffd0 0xf7f0\n", true},        // a 32-bit truncate64
        {"1073741900 0x7ffe 0x0 0x0 0x0 0x0 0x0 0x7ffd 0x7f10\n", true},  // x32 truncate
        {"77 0x4 0x2 0x1 0x0 0x0 0x64 0x7ffd 0x7f10\n", false},           // ftruncate
        {"0 0x4 0x7ffe 0x10 0x0 0x0 0x64 0x7ffd 0x7f10\n", false},        // read
        {"1 0x4 0x55 0x5 0x0 0x0 0x64 0x7ffd 0x7f10\n", false},           // write
        {"426 0x3 0x1 0x0 0x0 0x0 0x8 0x7ffd 0x7f10\n", false},           // io_uring_enter
        {"-1 0x7ffd 0x7f10\n", false},                                    // a fault on a mapping
        {"running\n", true},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTruncateLine(c.line), c.truncate) << c.line;
}

// The opener is caught before it fell asleep ("running"): the read waits for the blocked call
// instead of taking the open for one whose flags are unknown, and gives up after its budget.
// A creation's mode and O_EXCL come from the same registers as its flags: open's third,
// openat's fourth and creat's second argument. A mode that cannot be read counts as one that
// asks for an execute bit.
TEST(OpenIntent, CreationModeAndExclusivity) {
    struct Case {
        const char* line;
        OpenIntent intent;
        bool exclusive;
        bool executableMode;
    };
    const Case cases[] = {
        // openat(AT_FDCWD, path, O_WRONLY|O_CREAT, 0644), then 0755, then O_EXCL too
        {"257 0xffffff9c 0x55 0x41 0x1a4 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, false,
         false},
        {"257 0xffffff9c 0x55 0x41 0x1ed 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, false, true},
        {"257 0xffffff9c 0x55 0xc1 0x1a4 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, true, false},
        {"257 0xffffff9c 0x55 0xc1 0x40 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, true, true},
        // open(path, O_WRONLY|O_CREAT, 0700); creat(path, 0600) and (path, 0711)
        {"2 0x55 0x41 0x1c0 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, false, true},
        {"85 0x55 0x180 0x0 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, false, false},
        {"85 0x55 0x1c9 0x0 0x0 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Create, false, true},
        // no O_CREAT: a mode register holds whatever was left there
        {"257 0xffffff9c 0x55 0x1 0x1ff 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Write, false, false},
        // openat2: flags and mode in the opener's memory
        {"437 0xffffff9c 0x55 0x1000 0x18 0x0 0x0 0x7ffd 0x7f10\n", OpenIntent::Unknown, false,
         true},
        {"running\n", OpenIntent::Unknown, false, true},
    };
    for (const Case& c : cases) {
        OpenCall call = callFromSyscallLine(c.line);
        EXPECT_EQ(call.intent, c.intent) << c.line;
        EXPECT_EQ(call.exclusive, c.exclusive) << c.line;
        EXPECT_EQ(call.executableMode, c.executableMode) << c.line;
    }
}

TEST(OpenIntent, WaitsForTheOpenerToBlock) {
    using std::chrono::microseconds;
    const std::string blocked = "257 0xffffff9c 0x5625 0x80000 0x0 0x0 0x0 0x7ffd 0x7f10\n";
    struct Case {
        int runningReads;  // "running" this many times, then the blocked call
        microseconds budget;
        bool blockedSeen;
    };
    const Case cases[] = {{0, microseconds(1000), true},
                          {3, microseconds(1000), true},
                          {200, microseconds(250000), true},
                          {1000000, microseconds(5000), false}};
    for (const Case& c : cases) {
        int reads = 0;
        microseconds paused{0};
        std::string line = waitForBlockedCall(
            [&] { return reads++ < c.runningReads ? std::string("running\n") : blocked; },
            [&](microseconds span) { paused += span; }, c.budget);
        EXPECT_EQ(line == blocked, c.blockedSeen) << c.runningReads;
        EXPECT_EQ(intentFromSyscallLine(line),
                  c.blockedSeen ? OpenIntent::Read : OpenIntent::Unknown);
        EXPECT_LE(paused, c.budget + microseconds(1000)) << "bounded";
    }
    int reads = 0;
    EXPECT_EQ(waitForBlockedCall([&] { return ++reads, std::string(); }, [](microseconds) {},
                                 microseconds(1000)),
              "")
        << "a thread that is gone";
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace vestrald
