// Connections between local processes: the listening socket's folder and name (where a folder
// that someone else could change is refused), accepting without waiting, whole-record reads with
// a deadline, a peer that hangs up, and the check that a process runs the installed program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "platform/local_socket.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::LocalConnection;

// The inner block bounds the listener's life, so the check after it shows whether destroying the
// listener took the socket's name away; the "run" folder does not exist beforehand, so listen must
// make it.
TEST(LocalListener, CreatesItsFolderAndRemovesItsNameAtTheEnd) {
    TempDir dir;
    std::string path = dir.file("run/prompt");
    {
        // Starting at -1 means a failure that never sets the error still prints a message that
        // stands out, instead of "Success".
        int error = -1;
        auto listener = platform::LocalListener::listen(path, &error);
        ASSERT_TRUE(listener) << std::strerror(error);
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // Mode 0660 lets the owner and the group connect and keeps everybody else out.
        EXPECT_EQ(info.st_mode & 0777, 0660u);
        ASSERT_EQ(::stat(dir.file("run").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0022, 0u) << "nobody else may write in the folder";

        // Called before any client has connected, acceptPending must come back empty at once; a
        // call that waited would hang the test here.
        EXPECT_FALSE(listener->acceptPending()) << "nothing waits: no wait either";
        auto client = platform::connectLocal(path);
        ASSERT_TRUE(client);
        auto server = listener->acceptPending();
        ASSERT_TRUE(server);
        // Client and server are both this process, so the peer's credentials must be this
        // process's pid and effective uid.
        EXPECT_EQ(server->peerPid(), ::getpid());
        EXPECT_EQ(server->peerUid(), ::geteuid());
    }
    EXPECT_FALSE(fs::exists(path));
}

// Two folders are refused: one that anybody may write in, and one reached through a symbolic link.
// Each must fail with EPERM and leave no socket name behind.
TEST(LocalListener, RefusesAFolderThatOthersMayChange) {
    TempDir dir;
    fs::create_directory(dir.file("open"));
    fs::permissions(dir.file("open"), fs::perms(0777));
    fs::create_directory(dir.file("real"));
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    for (const std::string& folder : {dir.file("open"), dir.file("link")}) {
        int error = 0;
        EXPECT_FALSE(platform::LocalListener::listen(folder + "/prompt", &error)) << folder;
        EXPECT_EQ(error, EPERM) << folder;
        EXPECT_FALSE(fs::exists(folder + "/prompt"));
    }
    // Once the mode is 0755 the same folder is accepted, and listen must not change the folder's
    // mode in the process.
    fs::permissions(dir.file("open"), fs::perms(0755));
    EXPECT_TRUE(platform::LocalListener::listen(dir.file("open") + "/prompt"));
    EXPECT_EQ(fs::status(dir.file("open")).permissions(), fs::perms(0755)) << "left as it was";
}

// connectedPair gives two ends that are already joined, so no listener is needed; a and b refer
// into the pair that ends holds.
TEST(LocalConnection, WholeRecordsWithADeadline) {
    auto ends = platform::connectedPair();
    ASSERT_TRUE(ends);
    auto& [a, b] = *ends;
    char record[8] = "abcdefg";
    char got[8] = {};
    // Only 4 of the 8 bytes are sent, while receiveAll below asks for all 8.
    ASSERT_TRUE(a.sendAll(record, 4));
    // Half a record is not a record: the deadline passes.
    EXPECT_EQ(b.receiveAll(got, sizeof(got), LocalConnection::Clock::now() + 20ms),
              LocalConnection::Io::TimedOut);
    ASSERT_TRUE(a.sendAll(record, sizeof(record)));
    // The expected text shows that this receive yields exactly the record just sent, not mixed
    // with the earlier four bytes.
    EXPECT_EQ(b.receiveAll(got, sizeof(got), LocalConnection::Clock::now() + 1s),
              LocalConnection::Io::Ok);
    EXPECT_STREQ(got, "abcdefg");
    // peerGone answers without reading: false while a is open, true as soon as a is closed.
    EXPECT_FALSE(b.peerGone());
    a.close();
    EXPECT_TRUE(b.peerGone());
    EXPECT_EQ(b.receiveAll(got, sizeof(got), LocalConnection::Clock::now() + 1s),
              LocalConnection::Io::Closed);
    EXPECT_FALSE(b.sendAll(record, sizeof(record)));
}

// The check depends on root owning the file, so the test runs only as root; copies made by root
// are owned by root. The two byte-identical copies show that the check compares the file itself,
// not its contents.
TEST(InstalledProgram, OnlyTheVeryFileOwnedByRootThatNoOneElseMayWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "an installed program is owned by root";
    TempDir dir;
    std::string installed = dir.file("cvprompt");
    std::string copy = dir.file("other");
    fs::copy_file("/bin/sleep", installed);
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(installed, fs::perms(0755));
    auto ends = platform::connectedPair();
    ASSERT_TRUE(ends);
    // The child runs the installed copy with the argument 1000, so it is still alive during every
    // check below; one end of the pair goes to start as well.
    auto running = platform::ChildProcess::start({installed, "1000"}, ends->second.handle());
    ASSERT_TRUE(running);
    EXPECT_TRUE(platform::runsInstalledProgram(running->pid(), installed));
    EXPECT_FALSE(platform::runsInstalledProgram(running->pid(), copy)) << "a copy is another file";
    // This test process runs the test binary, not the installed file, so it must not match.
    EXPECT_FALSE(platform::runsInstalledProgram(::getpid(), installed));
    EXPECT_FALSE(platform::runsInstalledProgram(running->pid(), dir.file("missing")));
    // Write permission for the group alone, at mode 0775, is enough for the check to fail.
    fs::permissions(installed, fs::perms(0775));
    EXPECT_FALSE(platform::runsInstalledProgram(running->pid(), installed)) << "group may write";
}

}  // namespace
