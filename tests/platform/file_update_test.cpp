/*
 * Exercises FileUpdate, the locked update of one configuration file, against real files in a fresh
 * temporary folder for each test. Each update is begun with FileUpdate::begin, which takes a lock
 * that excludes readers and writers, optionally waiting only a given time. It is then written with
 * store, which takes the new content and a group name, and it lets go of the file when the update
 * object is destroyed. The tests check that every store leaves a distinct FileIdentity, that a new
 * file is shared with a group only when that group exists, that a file made after begin is not
 * overwritten, how the lock meets readFileSnapshot and lockOpenFile, and which paths begin
 * refuses.
 */
#include "platform/file_update.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_lock.h"
#include "platform/file_store.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// dir_ must stay declared before path_, since members initialize in declaration order and path_ is
// built from dir_; the file it names does not exist until a test writes it.
class FileUpdateTest : public testing::Test {
  protected:
    TempDir dir_;
    std::string path_ = dir_.file("Corvantis.ini");
};

// Stores of one size in quick succession, each by a new file or in place (a file with a second
// name is written in place, so that both names keep showing one file): every state has an
// identity of its own, or a reader's cache would keep older contents.
TEST_F(FileUpdateTest, SuccessiveStoresNeverShareAnIdentity) {
    // Runs twice: with a single name each store is expected to replace the file (new inode), with
    // a hard link it is expected to write in place (same inode).
    for (bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "in place" : "replaced");
        writeWholeFile(path_, "[a]\nk=0\n");
        const std::string other = dir_.file("second-name.ini");
        if (secondName) {
            // The hard link gives the file its second name; from here on both names must keep
            // showing one inode.
            ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
        }
        // Starts from the file written above, so the first store is compared against it too.
        std::optional<FileIdentity> previous = fileIdentity(path_);
        for (int i = 0; i < 20; ++i) {
            auto update = FileUpdate::begin(path_);
            ASSERT_TRUE(update.has_value());
            // Two contents of equal length keep the size constant, so only the modification time
            // and the inode can tell successive states apart.
            const std::string content = i % 2 ? "[a]\nk=1\n" : "[a]\nk=2\n";
            ASSERT_EQ(update->store(content, ""), FileUpdate::StoreResult::Stored);
            const FileIdentity identity = update->identity();
            // Destroying the update lets go of the file before it is checked from outside.
            update.reset();
            EXPECT_EQ(fileIdentity(path_), identity);
            // Strictly greater, although twenty stores may follow each other within the clock's
            // resolution.
            EXPECT_GT(identity.modifiedNs, previous->modifiedNs);
            EXPECT_NE(identity, *previous);
            // The inode changes exactly when there is no second name: replaced gives a new inode,
            // written in place keeps it.
            EXPECT_EQ(identity.inode != previous->inode, !secondName);
            previous = identity;
        }
        if (secondName) {
            EXPECT_EQ(readWholeFile(other), readWholeFile(path_));
            ::unlink(other.c_str());
        }
    }
}

TEST_F(FileUpdateTest, NewFileIsSharedWithTheGroupOnlyWhenItExists) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a new file to another group";
    // The group with id 65534 serves as a group that exists; store receives its name.
    const struct group* existing = ::getgrgid(65534);
    if (!existing)
        GTEST_SKIP() << "needs a named group with id 65534";
    struct Case {
        std::string group;
        mode_t mode;
        gid_t gid;
    };
    // An existing group gives mode 0660 and that group's id; an unknown or empty name falls back
    // to 0600 and gid 0, the group of the root caller.
    for (const Case& c : {Case{existing->gr_name, 0660, 65534}, Case{"no-such-group-here", 0600, 0},
                          Case{"", 0600, 0}}) {
        SCOPED_TRACE(c.group);
        ::unlink(path_.c_str());
        auto update = FileUpdate::begin(path_);
        ASSERT_TRUE(update.has_value());
        EXPECT_FALSE(update->exists());
        ASSERT_EQ(update->store("[a]\n", c.group), FileUpdate::StoreResult::Stored);
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        // Masks off the file-type bits of st_mode, keeping the permission bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(readWholeFile(path_), "[a]\n");
    }
}

// begin sees no file, then another writer creates one before store; store must report Raced and
// leave that file as it is.
TEST_F(FileUpdateTest, ANewFileNeverReplacesOneMadeMeanwhile) {
    auto update = FileUpdate::begin(path_);
    ASSERT_TRUE(update.has_value());
    ASSERT_FALSE(update->exists());
    writeWholeFile(path_, "[made]\nby=another writer\n");
    EXPECT_EQ(update->store("[a]\n", ""), FileUpdate::StoreResult::Raced);
    EXPECT_EQ(readWholeFile(path_), "[made]\nby=another writer\n");
    // Exactly one entry in the folder: the refused store left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Readers share; a writer excludes readers and writers. Nobody waits beyond the time given: a
// writer then gives up, a reader reads without the lock.
TEST_F(FileUpdateTest, LocksWaitOnlyAsLongAsAllowed) {
    writeWholeFile(path_, "[a]\nk=old\n");
    {
        // Holds a shared lock through a second descriptor; leaving the block closes it and
        // releases the lock.
        UniqueFd reader(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(lockOpenFile(reader.get(), LockMode::Shared, 0ms));
        EXPECT_EQ(readFileSnapshot(path_, 0ms).status, FileReadStatus::Ok);
        // A writer gives up after 20 ms while a reader holds the lock.
        EXPECT_FALSE(FileUpdate::begin(path_, 20ms).has_value());
    }
    auto update = FileUpdate::begin(path_, 0ms);
    ASSERT_TRUE(update.has_value());
    EXPECT_FALSE(FileUpdate::begin(path_, 20ms).has_value());
    // The reader waits 20 ms for the writer's lock, then reads without it and sees the old
    // content, since store has not run yet.
    FileSnapshot snapshot = readFileSnapshot(path_, 20ms);
    EXPECT_EQ(snapshot.status, FileReadStatus::Ok);
    EXPECT_EQ(snapshot.content, "[a]\nk=old\n");
    ASSERT_EQ(update->store("[a]\nk=new\n", ""), FileUpdate::StoreResult::Stored);
    update.reset();
    // Once reset has released the writer's lock, a new writer gets it without waiting.
    EXPECT_TRUE(FileUpdate::begin(path_, 0ms).has_value());
    EXPECT_EQ(readFileSnapshot(path_, 0ms).content, "[a]\nk=new\n");
}

TEST_F(FileUpdateTest, OnlyRegularFilesThatSomebodyMayWriteAreUpdated) {
    std::filesystem::create_directory(path_);
    EXPECT_FALSE(FileUpdate::begin(path_).has_value());
    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_FALSE(FileUpdate::begin(path_).has_value());
    // Opening a FIFO for reading would block until a writer appears, so a Failed result here also
    // shows the read did not hang.
    EXPECT_EQ(readFileSnapshot(path_).status, FileReadStatus::Failed);  // and does not block
    std::filesystem::remove(path_);
    writeWholeFile(path_, "x");
    // No write bit is set for owner, group or others, so begin refuses the file.
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    EXPECT_FALSE(FileUpdate::begin(path_).has_value());
}

}  // namespace
}  // namespace platform
