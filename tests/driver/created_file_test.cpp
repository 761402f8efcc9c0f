#include "created_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "file_system_walker.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

namespace vestrald {
namespace {

namespace fs = std::filesystem;

TEST(CreatedFile, PathsSplitIntoFolderAndName) {
    struct Case {
        const char* path;
        const char* folder;  // nullptr: refused
        const char* name;
    };
    const Case cases[] = {
        {"/a/b/new.exe", "/a/b", "new.exe"},
        {"/new.exe", "/", "new.exe"},
        {"/", nullptr, nullptr},
        {"/a/b/", nullptr, nullptr},
        {"/a/..", nullptr, nullptr},
        {"relative/x", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto parts = splitFilePath(c.path);
        ASSERT_EQ(parts.has_value(), c.folder != nullptr) << c.path;
        if (parts) {
            EXPECT_EQ(parts->folder, c.folder);
            EXPECT_EQ(parts->name, c.name);
        }
    }
}

// The removal after a refused creation acts only on the event's own empty file, reached from "/"
// without any symbolic link: a folder swapped for a link, or a name that now leads to another
// file, leaves everything where it is.
TEST(CreatedFile, RemovalTouchesOnlyTheEventsOwnFile) {
    TempDir dir;
    fs::path real = dir.path() / "real";
    fs::path other = dir.path() / "other";
    fs::create_directories(real);
    fs::create_directories(other);
    auto create = [](const fs::path& path) {
        return platform::UniqueFd(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
    };

    platform::UniqueFd created = create(real / "new.exe");
    platform::UniqueFd victim = create(other / "new.exe");
    // The opener's folder is now a link to a folder holding a file of the same name.
    fs::rename(real, dir.path() / "moved");
    fs::create_directory_symlink(other, real);
    EXPECT_FALSE(removeCreatedFile(created.get(), (real / "new.exe").string()));
    EXPECT_TRUE(fs::exists(other / "new.exe")) << "never through a link";
    EXPECT_TRUE(fs::exists(dir.path() / "moved" / "new.exe")) << "in doubt, left";

    // The name leads to another file now.
    EXPECT_FALSE(removeCreatedFile(created.get(), (other / "new.exe").string()));
    EXPECT_TRUE(fs::exists(other / "new.exe"));

    // No longer empty, or a second link: left.
    fs::path moved = dir.path() / "moved" / "new.exe";
    fs::create_hard_link(moved, dir.path() / "link");
    EXPECT_FALSE(removeCreatedFile(created.get(), moved.string()));
    fs::remove(dir.path() / "link");
    ASSERT_EQ(::write(created.get(), "MZ", 2), 2);
    EXPECT_FALSE(removeCreatedFile(created.get(), moved.string()));
    ASSERT_EQ(::ftruncate(created.get(), 0), 0);

    EXPECT_TRUE(removeCreatedFile(created.get(), moved.string()));
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_TRUE(fs::exists(other / "new.exe"));
}

TEST(FileSystemWalker, WalksWithoutLinksAndResolvesNamesWithoutCase) {
    TempDir dir;
    fs::path top = dir.path() / "Prot";
    fs::create_directories(top / "Sub");
    fs::create_directories(dir.path() / "outside");
    std::ofstream(top / "a.txt") << "a";
    std::ofstream(top / "Sub" / "b.txt") << "b";
    std::ofstream(dir.path() / "outside" / "c.txt") << "c";
    fs::create_directory_symlink(dir.path() / "outside", top / "link");
    fs::create_directories(dir.path() / "PROT");  // a second spelling

    FileSystemWalker walker;
    size_t budget = 1000;
    std::string upper = dir.path().string() + "/PROT";
    auto spellings = walker.resolveNoCase(upper, budget);
    std::sort(spellings.begin(), spellings.end());
    EXPECT_EQ(spellings, (std::vector<std::string>{upper, top.string()}));

    std::vector<std::string> seen;
    EXPECT_TRUE(walker.walk(
        top.string(),
        [&](const WalkEntry& entry) {
            seen.push_back(entry.path.substr(top.string().size()) + (entry.directory ? "/" : ""));
            return true;
        },
        budget));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"/", "/Sub/", "/Sub/b.txt", "/a.txt"}))
        << "the link is not followed";

    size_t small = 2;
    EXPECT_FALSE(walker.walk(
        top.string(), [](const WalkEntry&) { return true; }, small))
        << "the budget bounds the walk";
    size_t plenty = 1000;
    seen.clear();
    walker.walk(
        top.string(),
        [&](const WalkEntry& entry) {
            seen.push_back(entry.path);
            return false;  // do not descend
        },
        plenty);
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace vestrald
