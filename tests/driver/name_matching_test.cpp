/*
 * Holds three ways of matching protected items to the same answers: itemCoversPath item by item,
 * the compiled ItemMatcher table, and ItemRules built from a raw ItemTable. Fixed cases pin down
 * folder coverage, '*' wildcards and case handling. RandomTables then generates item names and
 * near-miss paths derived from them, so many random tables can compare the compiled answers with
 * the per-item ones. A last test checks findRefusingItem and coversPath against walking the items
 * in order with ItemRules::permits.
 */
#include "name_matching.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "item_matcher.h"
#include "item_rules.h"
#include "item_tables.h"

namespace vestrald {
namespace {

struct CoverCase {
    const char* item;
    const char* path;
    bool covered;
};

TEST(NameMatching, ItemCoversPathsBelowItWithWildcardsAndWithoutCase) {
    // Items are upper case and paths lower case, so every true row also shows that ASCII case is
    // ignored. 0xC4 and 0xE4 differ by 0x20, as an ASCII case pair would, yet must not match.
    const CoverCase cases[] = {
        {"/DATA/SECRET", "/data/secret", true},          // the item itself
        {"/DATA/SECRET", "/data/secret/a/b.txt", true},  // below a folder item
        {"/DATA/SECRET/", "/data/secret/b.txt", true},   // trailing '/'
        {"/DATA/SECRET", "/data/secretive.txt", false},  // a longer name is another file
        {"/DATA/SECRET", "/data", false},
        {"/DATA/*.DOC", "/data/x.doc", true},
        {"/DATA/*.DOC", "/data/x.docx", false},
        {"/DATA/*", "/data/sub/deep/file", true},  // '*' spans folders
        {"/DATA/A*B*C", "/data/aXXbYYc", true},
        {"/DATA/A*B*C", "/data/aXXbYY", false},
        {"/DATA/*/KEYS", "/data/u1/keys/id_rsa", true},
        {"/DATA/\xC4*", "/data/\xC4x", true},  // bytes over 0x7F compare as they are
        {"/DATA/\xC4*", "/data/\xE4x", false},
        {"/", "/anything", true},
        {"", "/anything", false},
    };
    for (const CoverCase& c : cases) {
        EXPECT_EQ(itemCoversPath(c.item, c.path), c.covered) << c.item << " vs " << c.path;
        // Each item is also compiled alone, which holds the compiled table to the same row.
        EXPECT_EQ(ItemMatcher({c.item}).coversAny(c.path), c.covered)
            << "compiled: " << c.item << " vs " << c.path;
    }
}

// Random tables and paths: the compiled table finds exactly the items that itemCoversPath finds
// one by one. Paths are made from the names themselves (a '*' replaced, case changed, a folder
// or a byte added or dropped), so that most cover some item and many miss by a little.
class RandomTables {
  public:
    // A fixed seed with mt19937 repeats the same tables on every run, so a failure reported by
    // round and path can be reproduced.
    explicit RandomTables(uint32_t seed) : random_(seed) {}

    std::string name() {
        // '/' and '*' appear twice to be drawn more often; "x/y" puts a folder break inside one
        // part.
        static const char* kParts[] = {"/", "/", "a", "B", "ab", "*", "*", ".doc", "\xC4", "x/y"};
        std::string name;
        // One to six parts, since pick(6) yields 0 to 5.
        for (size_t n = pick(6) + 1; n > 0; --n)
            name += kParts[pick(std::size(kParts))];
        if (pick(4) == 0)
            name += "/";
        // Two names in three gain a leading '/', so relative names still occur.
        if (pick(3) != 0 && name.front() != '/')
            name.insert(0, "/");
        return name;
    }

    std::string pathFrom(const std::string& name) {
        std::string path;
        for (char c : name) {
            if (c == '*') {
                // A '*' becomes nothing, a plain name, a bare separator, nested folders or a
                // ".DOC" ending, testing both empty and folder-spanning wildcards.
                static const char* kFills[] = {"", "a", "/", "b/a", "ab/x.doc", ".DOC"};
                path += kFills[pick(std::size(kFills))];
            } else {
                path += pick(2) ? platform::lowerAscii(c) : c;
            }
        }
        // Cases 0 to 3 add a folder below, lengthen the last name, drop a byte or add a high byte;
        // 4 and 5 leave the path as built, so one path in three is unchanged.
        switch (pick(6)) {
            case 0:
                path += "/f";
                break;
            case 1:
                path += "x";
                break;
            case 2:
                // A name of just "*" filled with "" yields an empty path, so pop_back needs this
                // check.
                if (!path.empty())
                    path.pop_back();
                break;
            case 3:
                path += "/\xE4";
                break;
            default:
                break;
        }
        return path;
    }

    // Uniform over 0 to below - 1; below must be at least 1.
    size_t pick(size_t below) {
        return std::uniform_int_distribution<size_t>(0, below - 1)(random_);
    }

  private:
    std::mt19937 random_;
};

TEST(NameMatching, TheCompiledTableAgreesWithTheRulesOnRandomTables) {
    RandomTables random(20240611);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> names(random.pick(40) + 1);
        for (std::string& name : names)
            name = random.name();
        ItemMatcher matcher(names);
        std::vector<uint32_t> found;
        for (int probe = 0; probe < 60; ++probe) {
            // Probes start from one of this table's own names, so most cover something.
            std::string path = random.pathFrom(names[random.pick(names.size())]);
            std::vector<uint32_t> expected;
            for (size_t i = 0; i < names.size(); ++i) {
                // expected lists indices in ascending order, and coveringItems must report them in
                // the same order.
                if (itemCoversPath(names[i], path))
                    expected.push_back(static_cast<uint32_t>(i));
            }
            // found is reused across probes, so coveringItems must replace its contents rather
            // than append to them.
            matcher.coveringItems(path, found);
            ASSERT_EQ(found, expected) << "round " << round << ", path " << path;
            ASSERT_EQ(matcher.coversAny(path), !expected.empty()) << path;
        }
    }
}

TEST(NameMatching, ExecutableNamesAndPermittedPrograms) {
    EXPECT_TRUE(isExecutableName("/x/setup.EXE"));
    EXPECT_TRUE(isExecutableName("/x/a.Dll"));
    EXPECT_TRUE(isExecutableName("/x/run.bat"));
    EXPECT_TRUE(isExecutableName("/x/cmd.com"));
    // Only the last extension of the last path part counts: ".exe.txt" and an ".exe" folder do
    // not.
    EXPECT_FALSE(isExecutableName("/x/setup.exe.txt"));
    EXPECT_FALSE(isExecutableName("/x.exe/readme"));
    EXPECT_FALSE(isExecutableName("/x/exe"));

    // Entries between ':' compare whole and without case; a substring ("AVIM") or prefix ("VI")
    // never permits.
    EXPECT_TRUE(ItemRules::permits("EXPLORER.EXE:", "explorer.exe"));
    EXPECT_TRUE(ItemRules::permits("A:VIM:B:", "vim"));
    EXPECT_FALSE(ItemRules::permits("AVIM:", "vim"));
    EXPECT_FALSE(ItemRules::permits("VIM:", "vi"));
    EXPECT_FALSE(ItemRules::permits("::", ""));
}

// The table's answer for an open: the first covering item that does not permit the program,
// compiled and hashed, against the same question asked item by item.
TEST(NameMatching, RefusingItemsOfCompiledTablesAgreeWithTheRules) {
    RandomTables random(7);
    // Strings include padding spaces and empty entries, which permits must treat just as the
    // compiled rules do.
    const char* kPrograms[] = {"VIM:", " vim :EDITOR:", "AVIM:", "editor:vi:", "::"};
    const char* kOpeners[] = {"vim", "VIM", "editor", "vi", "", "avim"};
    for (int round = 0; round < 200; ++round) {
        ItemStrings items(random.pick(30) + 1);
        for (auto& [name, programs] : items) {
            name = random.name();
            programs = kPrograms[random.pick(std::size(kPrograms))];
        }
        // makeItemTable builds the raw block that apply parses, so apply's validation is exercised
        // too.
        auto table = makeItemTable(items);
        ItemRules rules;
        ASSERT_EQ(rules.apply(reinterpret_cast<const uint8_t*>(table.get()), sizeof(ItemTable)), 0);
        for (int probe = 0; probe < 40; ++probe) {
            std::string path = random.pathFrom(items[random.pick(items.size())].first);
            std::string opener = kOpeners[random.pick(std::size(kOpeners))];
            // The answer is the first covering item in table order that refuses; covered becomes
            // true for any covering item, even when every one permits.
            int expected = -1;
            bool expectedCovered = false;
            for (size_t i = 0; i < items.size(); ++i) {
                if (!itemCoversPath(items[i].first, path))
                    continue;
                expectedCovered = true;
                if (expected < 0 && !ItemRules::permits(items[i].second, opener))
                    expected = static_cast<int>(i);
            }
            bool covered = false;
            ASSERT_EQ(rules.findRefusingItem(path, opener, &covered), expected)
                << "round " << round << ", " << opener << " opens " << path;
            ASSERT_EQ(covered, expectedCovered);
            ASSERT_EQ(rules.coversPath(path), expectedCovered);
        }
    }
}

}  // namespace
}  // namespace vestrald
