// The shared memory object against what another user can put under its name beforehand: the
// creator (the service, as root) removes whatever is not its own and makes the object anew; the
// others (the panel) open only root's object of the right size. Needs root, to act as several
// accounts; runs in a mount namespace of its own with a tmpfs over /dev/shm, so nothing is ever
// planted among the machine's own objects.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "second_account.h"
#include "temp_dir.h"

namespace {

// Every object is created or planted at this size unless a case says otherwise; plantObject writes
// its marker only when the size is above 4604, so the objects of 1 and 100 bytes below carry none.
constexpr size_t kSize = 4609;
constexpr char kName[] = "/corvantis-shm-test";
// The object named kName appears as this file on the tmpfs that SetUp mounts; the plants below
// write straight to this path.
constexpr char kPath[] = "/dev/shm/corvantis-shm-test";
constexpr char kSubFolder[] = "/dev/shm/corvantis-shm-test/sub";
constexpr char kSubFolderFile[] = "/dev/shm/corvantis-shm-test/sub/file";
constexpr uid_t kOtherUser = 65533;  // a second unprivileged account

class SharedMemoryTest : public ::testing::Test {
  protected:
    // The order matters: the test first leaves for a mount namespace of its own, then makes every
    // mount in it private, so the tmpfs mounted next does not spread back to the machine. Mode
    // 1777 lets every account create names on the tmpfs, as the plants need, while the sticky bit
    // stops one account from deleting another's names.
    void SetUp() override {
        if (!canSwitchAccounts())
            GTEST_SKIP() << "needs root, to act as other accounts";
        if (::unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "cannot make a private mount namespace: " << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount("corvantis-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=1m,mode=1777"),
                  0)
            << std::strerror(errno);
        // Set only after both mounts succeed, so TearDown unmounts only what SetUp mounted; a skip
        // earlier leaves it false.
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            ::umount2("/dev/shm", MNT_DETACH);
    }

    bool mounted_ = false;
};

// Makes a regular object at kPath as the calling account: `size` bytes, mode `mode`, the byte
// at 4604 set to 0x42 (a planted window handle).
int plantObject(size_t size, mode_t mode) {
    // O_EXCL makes planting fail when anything already holds the name, so a leftover from an
    // earlier case shows up as "planting failed". fchmod sets the mode again because the umask may
    // have cleared bits of the mode given to open.
    int fd = ::open(kPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // Returns 1 on any failure and 0 on success; the callers compare the result with 0.
    if (fd < 0 || ::fchmod(fd, mode) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return 1;
    const char planted = 0x42;
    // Example: kSize (4609) gets the marker, while sizes 1 and 100 leave the file all zero.
    if (size > 4604)
        (void)!::pwrite(fd, &planted, 1, 4604);
    ::close(fd);
    return 0;
}

// One case of the creator test: `account` runs `make` to plant something at kPath, and `what`
// names the case in the trace.
struct Plant {
    const char* what;
    const TestAccount* account;
    std::function<int()> make;
    const char* described;  // how the creator's report begins
};

TEST_F(SharedMemoryTest, TheCreatorRemovesWhateverElseHoldsTheName) {
    TempDir dir;
    // This file belongs to root. The symbolic link plant points at it, and the file still reading
    // "keep" shows that create did not write through the link.
    const std::string rootsFile = (dir.path() / "roots-file").string();
    writeWholeFile(rootsFile, "keep");
    const Plant plants[] = {
        {"another user's object", &kStranger, [] { return plantObject(kSize, 0666); },
         "an object of user 65534"},
        {"another user's object of another size", &kStranger, [] { return plantObject(1, 0666); },
         "an object of user 65534"},
        {"a folder with files in it", &kStranger,
         [] {
             // The folder gets a sub-folder and a file inside it, so the creator has to clear a
             // tree that is not empty, not just one empty folder.
             if (::mkdir(kPath, 0777) != 0 || ::mkdir(kSubFolder, 0777) != 0)
                 return 1;
             int fd = ::open(kSubFolderFile, O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
             // close returns 0 on success, so the lambda gives 0 only when the open and the close
             // both succeeded.
             return fd < 0 ? 1 : ::close(fd);
         },
         "a folder of user 65534"},
        {"a symbolic link to a file of root's", &kStranger,
         [&] { return ::symlink(rootsFile.c_str(), kPath); }, "a symbolic link of user 65534"},
        {"a FIFO", &kStranger, [] { return ::mkfifo(kPath, 0666); }, "a FIFO of user 65534"},
        {"root's object of another size", &kRootAccount, [] { return plantObject(100, 0660); },
         "an object of user 0"},
        {"root's object open to everybody", &kRootAccount, [] { return plantObject(kSize, 0666); },
         "an object of user 0"},
        {"root's object with a second name", &kRootAccount,
         [] { return plantObject(kSize, 0660) || ::link(kPath, "/dev/shm/second-name"); },
         "an object of user 0"},
    };
    // Each case plants, creates, checks and then cleans up, so the next plant, opened with O_EXCL,
    // finds the name free.
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ASSERT_EQ(runAs(*plant.account, plant.make), 0) << "planting failed";
        std::vector<std::string> removed;
        int error = 0;
        // `removed` collects one line of text for each thing create deleted. The test expects
        // exactly one line, and rfind at position 0 tests that it starts with the case's
        // description.
        auto memory = platform::SharedMemory::create(kName, kSize, nullptr, &removed, &error);
        ASSERT_TRUE(memory) << std::strerror(error);
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].rfind(plant.described, 0), 0u) << removed[0];

        struct stat st {};
        ASSERT_EQ(::lstat(kPath, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_size, static_cast<off_t>(kSize));
        // A link count of 1 shows that create made a new object instead of keeping root's object
        // that had a second name.
        EXPECT_EQ(st.st_nlink, 1u);
        // A zero at the marker's offset shows the object is new, not the planted one made the
        // right size.
        EXPECT_EQ(static_cast<const char*>(memory->data())[4604], 0) << "a fresh object";
        EXPECT_EQ(readWholeFile(rootsFile), "keep") << "nothing followed the link";
        // The mapping is dropped before the name is removed; the second name lies outside kPath,
        // so it is unlinked by hand or it would stay for the next case.
        memory.reset();
        ASSERT_TRUE(platform::SharedMemory::remove(kName));
        ::unlink("/dev/shm/second-name");
    }
}

// Nothing is planted here: the second create must keep the first object. Byte 4608, the last of
// the 4609, is set through the first mapping and read through the second, and nothing is reported
// removed.
TEST_F(SharedMemoryTest, TheCreatorKeepsItsOwnObject) {
    std::vector<std::string> removed;
    auto first = platform::SharedMemory::create(kName, kSize, nullptr, &removed);
    ASSERT_TRUE(first);
    static_cast<char*>(first->data())[4608] = 1;
    auto again = platform::SharedMemory::create(kName, kSize, nullptr, &removed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(static_cast<const char*>(again->data())[4608], 1) << "the same object";
}

// Everybody but the creator opens the object only when it is root's (or the opener's own), a
// regular object of the right size; nothing is created.
TEST_F(SharedMemoryTest, OthersOpenOnlyRootsObjectOfTheRightSize) {
    // The opener is neither root nor kStranger but belongs to kSharedGroup. The "root's object"
    // case gives the object to kSharedGroup with mode 0660, so the opener can reach it only
    // through that group.
    const TestAccount opener{kOtherUser, kOtherUser, {kSharedGroup}};
    struct Case {
        const char* what;
        const TestAccount* account;
        std::function<int()> make;
        int error;  // 0: opened
    };
    const Case cases[] = {
        {"root's object", &kRootAccount,
         [] { return plantObject(kSize, 0660) || ::chown(kPath, 0, kSharedGroup); }, 0},
        {"none", &kRootAccount, [] { return 0; }, ENOENT},
        {"another user's object", &kStranger, [] { return plantObject(kSize, 0666); }, EPERM},
        {"root's object of another size", &kRootAccount,
         [] { return plantObject(kSize + 1, 0666); }, EPERM},
        {"a folder", &kStranger, [] { return ::mkdir(kPath, 0777); }, EISDIR},
        {"a symbolic link to root's object", &kStranger,
         [] { return ::symlink("/dev/shm/real", kPath); }, ELOOP},
    };
    // Root makes /dev/shm/real, a valid object of the right size, before the cases run. The
    // symbolic link case points at it, and the expected ELOOP means openExisting must not follow
    // the link even to a good object.
    ASSERT_EQ(runAs(kRootAccount,
                    [] {
                        int fd = ::open("/dev/shm/real", O_RDWR | O_CREAT | O_EXCL, 0666);
                        return fd < 0 || ::ftruncate(fd, kSize) != 0;
                    }),
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(runAs(*c.account, c.make), 0) << "planting failed";
        // The open runs as the opener, and the lambda returns the error code itself so it can be
        // compared with the case's expected code.
        EXPECT_EQ(runAs(opener,
                        [] {
                            int error = 0;
                            auto memory =
                                platform::SharedMemory::openExisting(kName, kSize, &error);
                            return memory ? 0 : error;
                        }),
                  c.error);
        struct stat st {};
        // After each case the name exists exactly when something was planted; in the "none" case
        // this shows that openExisting created nothing. The unlink and rmdir that follow clear
        // either a file or link, or an empty folder.
        EXPECT_EQ(::lstat(kPath, &st) == 0, c.error != ENOENT) << "nothing was created";
        ::unlink(kPath);
        ::rmdir(kPath);
    }
}

}  // namespace
