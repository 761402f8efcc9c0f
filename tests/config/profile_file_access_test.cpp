// Writes made by accounts other than the file's owner: a write succeeds exactly where the writer
// may write the file itself, and the file keeps its owner, group and mode. Each case runs as a
// second account in a child process (needs root; skipped otherwise).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/profile_file.h"
#include "second_account.h"
#include "temp_dir.h"

namespace config {
namespace {

constexpr char kBefore[] = "; kept as written\n[Advanced]\nTjDfd=YES\n";
constexpr char kAfter[] = "; kept as written\n[Advanced]\nTjDfd=NO\n";

struct AccessCase {
    const char* name;
    mode_t folderMode;  // the folder is root's
    uid_t owner;
    gid_t group;
    mode_t mode;
    const TestAccount* writer;
    bool written;
    bool replaced;  // by a new file (atomic); else written in place, or not at all
};

void PrintTo(const AccessCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileFileAccessTest : public testing::TestWithParam<AccessCase> {
  protected:
    void SetUp() override {
        if (!canSwitchAccounts())
            GTEST_SKIP() << "needs root to act as a second account";
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }
    std::set<std::string> entries(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    TempDir dir_;
};

TEST_P(ProfileFileAccessTest, WritesWhereTheWriterMayAndKeepsOwnerGroupAndMode) {
    const AccessCase& c = GetParam();
    const std::filesystem::path folder = dir_.path() / "program";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string ini = (folder / "Corvantis.ini").string();
    writeWholeFile(ini, kBefore);
    ASSERT_EQ(::chown(ini.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);

    const int result = runAs(
        *c.writer, [&ini] { return writeProfileString(ini, "Advanced", "TjDfd", "NO") ? 0 : 1; });
    ASSERT_NE(result, kCannotSwitchAccount);
    EXPECT_EQ(result, c.written ? 0 : 1);

    EXPECT_EQ(readWholeFile(ini), c.written ? kAfter : kBefore);
    struct stat after {};
    ASSERT_EQ(::stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    // No lock file, no temporary file left behind.
    EXPECT_EQ(entries(folder), (std::set<std::string>{"Corvantis.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, ProfileFileAccessTest,
    testing::Values(
        // May not write the file: refused, even where the folder would take a new file.
        AccessCase{"RootsFileByAnotherAccount", 0777, 0, 0, 0644, &kStranger, false, false},
        AccessCase{"ReadOnlyForItsOwner", 0777, kNobody, kNoGroup, 0444, &kStranger, false, false},
        AccessCase{"ReadOnlyForRoot", 0755, 0, 0, 0444, &kRootAccount, false, false},
        AccessCase{"GroupFileByANonMember", 0777, 0, kSharedGroup, 0660, &kStranger, false, false},
        // A member of the file's group: written in place, the file stays root's.
        AccessCase{"GroupMemberInRootsFolder", 0755, 0, kSharedGroup, 0660, &kGroupMember, true,
                   false},
        AccessCase{"GroupMemberInAnOpenFolder", 0777, 0, kSharedGroup, 0660, &kGroupMember, true,
                   false},
        // The owner, or root, in a folder it may change: replaced atomically, nothing lost.
        AccessCase{"OwnerInAnOpenFolder", 0777, kNobody, kSharedGroup, 0640, &kGroupMember, true,
                   true},
        AccessCase{"RootForAnotherOwner", 0755, kNobody, kSharedGroup, 0604, &kRootAccount, true,
                   true},
        AccessCase{"RootKeepsSpecialBits", 0755, 0, kSharedGroup, 02660, &kRootAccount, true,
                   true}),
    [](const testing::TestParamInfo<AccessCase>& info) { return info.param.name; });

struct LinkCase {
    const char* name;
    bool relative;  // the link names its target relative to its own folder
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileFileLinkTest : public testing::TestWithParam<LinkCase> {
  protected:
    TempDir dir_;
};

// A symbolic link in the program folder stays a link; the file it names gets the new contents.
TEST_P(ProfileFileLinkTest, WritesThroughTheLink) {
    const LinkCase& c = GetParam();
    std::filesystem::create_directory(dir_.path() / "elsewhere");
    const std::string real = dir_.file("elsewhere/real.ini");
    writeWholeFile(real, kBefore);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string target = c.relative ? "elsewhere/real.ini" : real;
    const std::string ini = dir_.file("Corvantis.ini");
    std::filesystem::create_symlink(target, ini);

    ASSERT_TRUE(writeProfileString(ini, "Advanced", "TjDfd", "NO"));
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(std::filesystem::read_symlink(ini), target);
    EXPECT_EQ(readWholeFile(real), kAfter);
    EXPECT_EQ(readProfileString(ini, "Advanced", "TjDfd", "", 99), "NO");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "elsewhere"),
                            std::filesystem::directory_iterator()),
              1);
}

INSTANTIATE_TEST_SUITE_P(Links, ProfileFileLinkTest,
                         testing::Values(LinkCase{"Relative", true}, LinkCase{"Absolute", false}),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return info.param.name;
                         });

TEST(ProfileFileLinkToNothingTest, WriteFailsAndCreatesNothing) {
    TempDir dir;
    const std::string ini = dir.file("Corvantis.ini");
    std::filesystem::create_symlink(dir.file("missing.ini"), ini);
    EXPECT_FALSE(writeProfileString(ini, "Advanced", "TjDfd", "NO"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.ini")));
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
}

}  // namespace
}  // namespace config
