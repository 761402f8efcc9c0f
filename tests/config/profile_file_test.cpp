#include "config/profile_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "config/config_file.h"
#include "second_account.h"
#include "temp_dir.h"

namespace config {
namespace {

class ProfileFileTest : public testing::Test {
  protected:
    TempDir dir_;
    std::string ini_ = dir_.file("Corvantis.ini");

    std::set<std::string> folderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(ProfileFileTest, MissingFileReadsAsDefaultsAndFirstWriteCreatesIt) {
    EXPECT_EQ(readProfileString(ini_, "Advanced", "DataAlert", "YES", 99), "YES");
    EXPECT_TRUE(readProfileSection(ini_, "protection").empty());
    EXPECT_FALSE(std::filesystem::exists(ini_));

    ASSERT_TRUE(writeProfileString(ini_, "Advanced", "FirstRun", "NO"));
    EXPECT_EQ(readWholeFile(ini_), "[Advanced]\nFirstRun=NO\n");
    // Only the file remains: no lock file, no temporary file.
    EXPECT_EQ(folderEntries(), (std::set<std::string>{"Corvantis.ini"}));
    // It holds the mail password: the group of the panel's users, or nobody else.
    struct stat st {};
    ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
    if (const struct group* shared = ::getgrnam(kConfigGroup)) {
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, shared->gr_gid);
    } else {
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(ProfileFileTest, ReaderLimitCutsValueAndDefault) {
    writeWholeFile(ini_, "[Advanced]\nLogPath=  /var/log/corvantis  \n");
    EXPECT_EQ(readProfileString(ini_, "Advanced", "LogPath", "", 255), "/var/log/corvantis");
    EXPECT_EQ(readProfileString(ini_, "Advanced", "LogPath", "", 8), "/var/log");
    EXPECT_EQ(readProfileString(ini_, "Advanced", "LogPath", "", 0), "");
    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailUser", "default", 3), "def");
}

TEST_F(ProfileFileTest, ChangesByOtherWritersAreSeenAtTheNextRead) {
    writeWholeFile(ini_, "[Advanced]\nMailLog=NO\n");
    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "", 255), "NO");

    // Replaced by another program (new inode, same size).
    writeWholeFile(ini_ + ".new", "[Advanced]\nMailLog=OK\n");
    std::filesystem::rename(ini_ + ".new", ini_);
    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "", 255), "OK");

    // Edited in place.
    writeWholeFile(ini_, "[Advanced]\nMailLog=YES\n");
    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "", 255), "YES");

    // Two of our own writes in quick succession, read from a cache filled in between.
    for (const char* value : {"A", "B", "C", "D"}) {
        ASSERT_TRUE(writeProfileString(ini_, "Advanced", "MailLog", value));
        EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "", 255), value);
    }

    std::filesystem::remove(ini_);
    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "gone", 255), "gone");
}

// `cp -p`, `touch -r` and `rsync -t` rewrite a file in place and put its modification time back;
// only the change time, which no program can set, tells the new contents from the old.
TEST_F(ProfileFileTest, RewriteInPlaceWithTheOldModificationTimeIsSeen) {
    writeWholeFile(ini_, "[Advanced]\nMailLog=NO\n");
    struct stat before {};
    ASSERT_EQ(::stat(ini_.c_str(), &before), 0);
    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "", 255), "NO");

    // Let the clock that stamps files move past the first change time.
    for (timespec now{};
         ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
         (now.tv_sec < before.st_ctim.tv_sec ||
          (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec <= before.st_ctim.tv_nsec));) {
    }
    writeWholeFile(ini_, "[Advanced]\nMailLog=OK\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ini_.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(ini_.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    EXPECT_EQ(readProfileString(ini_, "Advanced", "MailLog", "", 255), "OK");
}

TEST_F(ProfileFileTest, WriteKeepsModeAndLineEnds) {
    writeWholeFile(ini_, "[Advanced]\r\nTjDfd=YES\r\n");
    ASSERT_EQ(::chmod(ini_.c_str(), 0640), 0);
    ASSERT_TRUE(writeProfileString(ini_, "Advanced", "TjDfd", "NO"));
    ASSERT_TRUE(writeProfileString(ini_, "protection", "/HOME/*", "VI:"));
    EXPECT_EQ(readWholeFile(ini_), "[Advanced]\r\nTjDfd=NO\r\n\r\n[protection]\r\n/HOME/*=VI:\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileFileTest, WriteFailsWithoutTouchingWhatItCannotRead) {
    // Something that exists but is not a readable file must not be replaced by a new file.
    std::filesystem::create_directory(ini_);
    EXPECT_FALSE(writeProfileString(ini_, "Advanced", "FirstRun", "NO"));
    EXPECT_TRUE(std::filesystem::is_directory(ini_));
    EXPECT_EQ(readProfileString(ini_, "Advanced", "FirstRun", "dflt", 99), "dflt");

    EXPECT_FALSE(writeProfileString(dir_.file("no/such/folder.ini"), "a", "k", "v"));
    EXPECT_FALSE(writeProfileString(dir_.file("ok.ini"), "a", "k=", "v"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("ok.ini")));
}

TEST_F(ProfileFileTest, UpdateAppliesAGroupOfChangesAtOnceOrNotAtAll) {
    writeWholeFile(ini_, "[protection]\n/OLD/*=VI:\n");
    ASSERT_TRUE(updateProfile(ini_, [](ProfileDocument& doc) {
        return doc.emptySection("protection") && doc.setValue("protection", "/A/*", "CAT:") &&
               doc.setValue("protection", "/B/*", "");
    }));
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n/A/*=CAT:\n/B/*=\n");

    EXPECT_FALSE(updateProfile(ini_, [](ProfileDocument& doc) {
        doc.emptySection("protection");
        return false;
    }));
    EXPECT_EQ(readProfileSection(ini_, "protection").size(), 2u);

    ASSERT_TRUE(emptyProfileSection(ini_, "protection"));
    EXPECT_EQ(readWholeFile(ini_), "[protection]\n");
}

TEST_F(ProfileFileTest, PathIsFormedFromTheProgramDirectoryAtEveryCall) {
    ::setenv("CORVANTIS_PROGRAM_DIR", dir_.path().c_str(), 1);
    EXPECT_EQ(configFilePath(), ini_);
    ::setenv("CORVANTIS_PROGRAM_DIR", "/opt/corvantis/", 1);
    EXPECT_EQ(configFilePath(), "/opt/corvantis/Corvantis.ini");
    ::unsetenv("CORVANTIS_PROGRAM_DIR");
}

// Several processes write distinct keys at the same time; none may be lost, and a reader in
// between only ever sees whole values. Each writer acts as the account given for it (as this
// process when null).
void writeConcurrently(const std::string& ini, const std::vector<const TestAccount*>& writers) {
    constexpr int kKeysEach = 25;
    const int count = static_cast<int>(writers.size());
    std::vector<pid_t> children;
    for (int w = 0; w < count; ++w) {
        children.push_back(startAs(writers[w], [&ini, w] {
            bool ok = true;
            for (int k = 0; k < kKeysEach; ++k) {
                std::string key = "/W" + std::to_string(w) + "/K" + std::to_string(k);
                ok = writeProfileString(ini, w % 2 ? "protection" : "Other", key, key + ":") && ok;
            }
            return ok ? 0 : 1;
        }));
        ASSERT_GE(children.back(), 0);
    }
    for (int round = 0; round < 200; ++round) {
        for (const auto& section : {"protection", "Other"}) {
            for (const ProfileEntry& entry : readProfileSection(ini, section)) {
                ASSERT_EQ(entry.value, entry.key + ":");
            }
        }
        ASSERT_EQ(readProfileString(ini, "Advanced", "DataAlert", "", 99), "YES");
    }
    for (pid_t pid : children) {
        EXPECT_EQ(exitCodeOf(pid), 0);
    }
    for (int w = 0; w < count; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            std::string key = "/W" + std::to_string(w) + "/K" + std::to_string(k);
            EXPECT_EQ(readProfileString(ini, w % 2 ? "protection" : "Other", key, "", 99),
                      key + ":");
        }
    }
    EXPECT_EQ(
        readProfileSection(ini, "protection").size() + readProfileSection(ini, "Other").size(),
        static_cast<size_t>(count * kKeysEach));
}

TEST_F(ProfileFileTest, ConcurrentWriterProcessesLoseNoKey) {
    writeWholeFile(ini_, "[Advanced]\nDataAlert=YES\n");
    writeConcurrently(ini_, {nullptr, nullptr, nullptr, nullptr});
}

// Root replaces the file by a new one while members of its group, who may not change the
// folder, write it in place: the two kinds of writer still exclude each other.
TEST_F(ProfileFileTest, RootAndGroupMembersWritingTogetherLoseNoKey) {
    if (!canSwitchAccounts())
        GTEST_SKIP() << "needs root to act as a member of the file's group";
    writeWholeFile(ini_, "[Advanced]\nDataAlert=YES\n");
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(ini_.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(ini_.c_str(), 0660), 0);
    writeConcurrently(ini_, {&kRootAccount, &kGroupMember, &kRootAccount, &kGroupMember});
    struct stat st {};
    ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kSharedGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(folderEntries(), (std::set<std::string>{"Corvantis.ini"}));
}

}  // namespace
}  // namespace config
