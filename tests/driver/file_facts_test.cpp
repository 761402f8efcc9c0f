/*
 * Checks the file-fact rules (caching a pass, telling a program, proving a creation, removing the
 * deleted mark) and the protected index, mostly through tables of cases whose reason is printed on
 * failure. Each table row gives the inputs and the expected answer, and one loop runs the function
 * under test over every row. The index test runs in order: adds, removals and re-adds all act on
 * the same index, and the sizes it expects follow from each step before.
 */
#include "file_facts.h"

#include <gtest/gtest.h>

#include "protected_index.h"

namespace vestrald {
namespace {

// Facts of a regular file on device 1; with the defaults, file(5) and file(5, 1, 7) describe the
// same file reached through the same mount.
FileFacts file(uint64_t inode, uint32_t links = 1, uint64_t mount = 7) {
    FileFacts facts;
    facts.key = {1, inode};
    facts.mount = mount;
    facts.links = links;
    facts.regular = true;
    return facts;
}

// Only the first row passes: the path is absolute and not "/", it names the same key on the same
// mount, and the file has one link.
TEST(FileFacts, APassIsCachedOnlyWhenThePathIsTheFilesOneName) {
    struct Case {
        const char* why;
        FileFacts opened;
        std::optional<FileFacts> named;
        const char* path;
        bool cache;
    };
    // The bind-mount row differs from the first only in the named file's mount (8 against 7), so a
    // mount mismatch alone refuses the cache.
    const Case cases[] = {
        {"its one name, in our view", file(5), file(5), "/srv/a", true},
        {"a second link", file(5, 2), file(5, 2), "/srv/a", false},
        {"the path leads nowhere here (another namespace's mount)", file(5), std::nullopt,
         "/home/u/mnt/a", false},
        {"the path leads to another file here", file(5), file(6), "/secret", false},
        {"the same file through another mount (a bind mount)", file(5, 1, 7), file(5, 1, 8),
         "/srv/a", false},
        {"a handle whose path reads \"/\"", file(5), file(2), "/", false},
        {"no path at all", file(5), file(5), "", false},
        {"a path not from the root", file(5), file(5), "srv/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayCache(c.opened, c.named, c.path), c.cache) << c.why;
}

// A program on this system: an execute bit, or ELF or script content; reading its head is
// what tells the last two.
TEST(FileFacts, ExecutableFilesByModeOrContent) {
    // A regular-file flag and the head bytes read from the file, besides the mode.
    struct Case {
        const char* why;
        uint32_t mode;
        bool regular;
        std::string head;
        bool executable;
    };
    // The 0744 and 0601 rows pass on mode bits alone, whatever the head; a head one byte short of
    // the marker fails, while two script bytes are enough.
    const Case cases[] = {
        {"owner may run it", 0744, true, "", true},
        {"others may run it", 0601, true, "data", true},
        {"ELF", 0644, true,
         std::string("\x7f"
                     "ELF",
                     4),
         true},
        {"a script", 0600, true, "#!/b", true},
        {"a short script head", 0600, true, "#!", true},
        {"text", 0644, true, "text", false},
        {"almost ELF", 0644, true,
         std::string("\x7f"
                     "EL",
                     3),
         false},
        {"empty", 0644, true, "", false},
        {"a folder", 0755, false, "", false},
    };
    for (const Case& c : cases) {
        // Each row starts from file(1) and overrides only mode and regularity, so size and the
        // other fields keep their defaults.
        FileFacts facts = file(1);
        facts.mode = c.mode;
        facts.regular = c.regular;
        EXPECT_EQ(isExecutableFile(facts, c.head), c.executable) << c.why;
    }
}

// The reference clock handed to provablyNew; freshFile sets its times relative to it.
constexpr int64_t kNow = 1000000;

// An empty file of user 1000 with one link, born and changed a second before kNow, then changed
// by `change`. A plain function with captureless changes: GCC 12 fails with an internal error at
// -O1 and above on a generic lambda used inside an aggregate table of this kind.
FileFacts freshFile(void (*change)(FileFacts&)) {
    // The change runs last, so it can override any field set before it.
    FileFacts facts = file(5);
    facts.owner = 1000;
    facts.bornAt = kNow - 1;
    facts.changedAt = kNow - 1;
    change(facts);
    return facts;
}

TEST(FileFacts, OnlyAProvablyNewEmptyFileOfTheOpenerCountsAsItsCreation) {
    struct Case {
        const char* why;
        FileFacts facts;
        Creation creation;
        bool isNew;
    };
    // Without exclusive creation, a birth a minute before kNow is too old. Exclusive creation
    // excuses the age but not content or another owner. With no birth time, the change time
    // decides, and only when the flags showed a creation.
    const Case cases[] = {
        {"empty, one link, the opener's, born a second ago", freshFile([](FileFacts&) {}),
         Creation::Unknown, true},
        {"has content", freshFile([](FileFacts& f) { f.size = 1; }), Creation::Flags, false},
        {"a second link", freshFile([](FileFacts& f) { f.links = 2; }), Creation::Flags, false},
        {"someone else's", freshFile([](FileFacts& f) { f.owner = 0; }), Creation::Flags, false},
        {"not a regular file", freshFile([](FileFacts& f) { f.regular = false; }), Creation::Flags,
         false},
        {"born a minute before it was held", freshFile([](FileFacts& f) { f.bornAt = kNow - 60; }),
         Creation::Flags, false},
        // O_EXCL: the open that reached the filter made the file, however late it is judged.
        {"born a minute before, created exclusively",
         freshFile([](FileFacts& f) { f.bornAt = kNow - 60; }), Creation::Exclusive, true},
        {"has content, created exclusively", freshFile([](FileFacts& f) { f.size = 1; }),
         Creation::Exclusive, false},
        {"someone else's, created exclusively", freshFile([](FileFacts& f) { f.owner = 0; }),
         Creation::Exclusive, false},
        {"no birth time, changed just now: enough when the flags said O_CREAT",
         freshFile([](FileFacts& f) { f.bornAt.reset(); }), Creation::Flags, true},
        {"no birth time, flags unknown: not provable",
         freshFile([](FileFacts& f) { f.bornAt.reset(); }), Creation::Unknown, false},
    };
    // The opener's user 1000 matches the owner freshFile sets, so ownership holds unless a row
    // changes it.
    for (const Case& c : cases)
        EXPECT_EQ(provablyNew(c.facts, kNow, 1000, c.creation), c.isNew) << c.why;

    FileFacts held = freshFile([](FileFacts&) {});
    // sameEmptyFile compares the held facts with a later look: another inode, or a size that grew
    // from 0 to 10, is no longer the same empty file.
    EXPECT_TRUE(sameEmptyFile(held, held));
    EXPECT_FALSE(sameEmptyFile(held, file(6))) << "the name leads to another file now";
    FileFacts grown = held;
    grown.size = 10;
    EXPECT_FALSE(sameEmptyFile(held, grown));
}

TEST(FileFacts, AFileThatLostItsNameIsJudgedByTheNameItWasOpenedBy) {
    // A link count of 0 marks a file that lost its name, so the trailing mark is dropped.
    FileFacts gone = file(5, 0);
    EXPECT_EQ(withoutDeletedMark("/bin/new.exe (deleted)", gone), "/bin/new.exe");
    // With one link the suffix is part of the real name and stays.
    EXPECT_EQ(withoutDeletedMark("/bin/x (deleted)", file(5, 1)), "/bin/x (deleted)")
        << "a file that is really called so";
    // A path that is nothing but the suffix is returned unchanged.
    EXPECT_EQ(withoutDeletedMark(" (deleted)", gone), " (deleted)");
}

TEST(ProtectedIndex, FixedFoldersOfItems) {
    // The expected folder is the path up to the component before the first wildcard. A path
    // without one is its own folder, a trailing slash is dropped, and a wildcard in the first
    // component gives "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/DATA/*.TXT", "/DATA"},
        {"/DATA/A*/X", "/DATA"},
        {"/DATA/FILE", "/DATA/FILE"},
        {"/DATA/", "/DATA"},
        {"/DA*TA/X", "/"},
        {"*", "/"},
        {"/HOME/U/DOCS*", "/HOME/U"},
        {"/", "/"},
    };
    for (auto [item, folder] : cases)
        EXPECT_EQ(literalFolder(item), folder) << item;
    // Case is ignored and the match stops at a component boundary: "/database" and "/dat" are not
    // below "/DATA".
    EXPECT_TRUE(isAtOrBelow("/data/docs/a", "/DATA"));
    EXPECT_TRUE(isAtOrBelow("/data", "/DATA/"));
    EXPECT_FALSE(isAtOrBelow("/database", "/DATA"));
    EXPECT_FALSE(isAtOrBelow("/dat", "/DATA"));
    EXPECT_TRUE(isAtOrBelow("/anything", "/"));
}

TEST(ProtectedIndex, NamesByFileAndTreesByPath) {
    ProtectedIndex index;
    index.add("/data/a", {1, 10});
    index.add("/data/b", {1, 10});  // a hard link inside the item
    index.add("/data/sub/c", {1, 11});
    index.add("/data/sub c", {1, 12});  // sorts between "/data/sub" and "/data/sub/..."
    index.add("/data/subway", {1, 13});
    EXPECT_EQ(index.namesOf({1, 10}), (std::vector<std::string>{"/data/a", "/data/b"}));
    EXPECT_TRUE(index.namesOf({2, 10}).empty()) << "another device";

    // Only "/data/sub" and names below it with a slash go; "/data/sub c" and "/data/subway" share
    // the prefix but stay.
    index.removeTree("/data/sub");
    EXPECT_TRUE(index.namesOf({1, 11}).empty());
    EXPECT_EQ(index.namesOf({1, 12}).size(), 1u) << "a sibling with a longer name stays";
    EXPECT_EQ(index.namesOf({1, 13}).size(), 1u);

    // Re-adding a name under another key moves it, so key 10 keeps only "/data/b".
    index.add("/data/a", {1, 20});  // the name now leads to another file
    EXPECT_EQ(index.namesOf({1, 10}), std::vector<std::string>{"/data/b"});
    // removeName drops a name only when the key matches too.
    index.removeName("/data/b", {1, 99});  // not that file's name: kept
    // Left are "/data/a", "/data/b", "/data/sub c" and "/data/subway".
    EXPECT_EQ(index.size(), 4u);
    // Every indexed name is at or below "/", so the index empties.
    index.removeTree("/");
    EXPECT_EQ(index.size(), 0u);
}

}  // namespace
}  // namespace vestrald
