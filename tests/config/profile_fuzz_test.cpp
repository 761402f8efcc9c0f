// Randomized malformed files (binary bytes, huge lines, no headers, lines without '=', duplicate
// sections and keys, mixed and lone-CR line ends, comments, quoted values, a byte-order mark)
// fed to every read function and to the writers. Run under AddressSanitizer; each property
// below must hold for every file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/profile_document.h"
#include "config/profile_file.h"
#include "temp_dir.h"

namespace config {
namespace {

// Section names include case variants, blanks, brackets and the empty name; later checks treat two
// names as the same section when they match after ASCII lowering, so "Advanced" and "ADVANCED"
// count as one.
const std::vector<std::string> kSections = {"Advanced", "ADVANCED", "protection", "",
                                            " a b ",    "x]y",      "[z"};
// The empty key and ";k" are the ones a write must refuse; "DataAlert" and "dataalert" differ only
// in case.
const std::vector<std::string> kKeys = {"DataAlert", "dataalert", "MailLog", "/home/*",
                                        "",          "k",         "a b",     ";k"};

// Lowers ASCII letters only, by adding 32 to 'A' through 'Z', so "ADVANCED" becomes "advanced" and
// every other byte is left as it is.
std::string lowered(std::string text) {
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return text;
}

// A generator seeded with a fixed number gives the same file on every run, so a failing seed can
// be replayed.
class MalformedFileGenerator {
  public:
    explicit MalformedFileGenerator(uint32_t seed) : random_(seed) {}

    std::string file() {
        // One file in ten starts with the UTF-8 byte-order mark.
        std::string text = pick(0, 9) == 0 ? "\xEF\xBB\xBF" : "";
        // Between 0 and 40 lines; the empty ending joins a line to the next one.
        const int lines = pick(0, 40);
        for (int i = 0; i < lines; ++i) {
            text += line();
            text += ending();
        }
        return text;
    }

    // CR and LF are turned into 'v' so the value stays on its own line; the rest of the bytes may
    // be anything.
    std::string storableValue() {
        std::string value = bytes(pick(0, 12));
        for (char& c : value) {
            if (c == '\r' || c == '\n')
                c = 'v';
        }
        // Values 2 and 3 fall to the default, so half the values are bare, a quarter are in double
        // quotes, and a quarter open with a single quote that may close with a double one.
        switch (pick(0, 3)) {
            case 0:
                return "\"" + value + "\"";
            case 1:
                return "'" + value + (pick(0, 1) ? "'" : "\"");
            default:
                return value;
        }
    }
    const std::string& section() { return kSections[pick(0, kSections.size() - 1)]; }
    const std::string& key() { return kKeys[pick(0, kKeys.size() - 1)]; }
    // Both bounds are inclusive, so pick(0, size - 1) covers every index of a table.
    int pick(size_t low, size_t high) {
        return static_cast<int>(std::uniform_int_distribution<size_t>(low, high)(random_));
    }

  private:
    std::string blanks() { return std::string(pick(0, 2), pick(0, 1) ? ' ' : '\t'); }
    std::string bytes(int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>(pick(0, 255));
        return out;
    }
    std::string line() {
        switch (pick(0, 10)) {
            case 0:
                return blanks() + "[" + blanks() + section() + blanks() + "]" + bytes(pick(0, 3));
            case 1:
                return "[" + section();  // no closing bracket
            case 2:
                return bytes(pick(0, 30));
            case 3:
                return key();  // no '='
            case 4:
                // About one line in 21 gets a key of 1 << 20 'L' characters; the others get 300.
                return std::string(pick(0, 20) == 0 ? (1 << 20) : 300, 'L') + "=" + bytes(4);
            case 5:
                // The value is followed by a second '=' and two random bytes.
                return blanks() + key() + blanks() + "=" + blanks() + storableValue() + "=" +
                       bytes(2);
            case 6:
                return blanks() + ";" + key() + "=" + storableValue();  // a comment
            default:
                return blanks() + key() + blanks() + "=" + blanks() + storableValue() + blanks();
        }
    }
    std::string ending() {
        static const char* const kEndings[] = {"\n", "\r\n", "\r", "\r\r\n", ""};
        return kEndings[pick(0, 4)];
    }
    std::mt19937 random_;
};

// Every read function, on the file and on the parsed document, agrees with itself.
void checkReads(const std::string& path, const std::string& text) {
    // Parsing then serializing must give back the input byte for byte, line ends and byte-order
    // mark included.
    ProfileDocument doc = ProfileDocument::parse(text);
    ASSERT_EQ(doc.serialize(), text);
    for (const std::string& section : kSections) {
        // One entry for each line, each with the value a read of its key gives; no comment.
        auto entries = readProfileSection(path, section);
        for (const ProfileEntry& entry : entries) {
            ASSERT_TRUE(entry.key.empty() || entry.key.front() != ';') << entry.key;
            ASSERT_EQ(doc.value(section, entry.key), std::optional<std::string_view>(entry.value));
        }
        for (const std::string& key : kKeys) {
            auto value = doc.value(section, key);
            // The limit cuts the value or the default alike; with limit 1 a missing key reads "d",
            // and npos keeps the whole string.
            for (size_t limit : {size_t{0}, size_t{1}, size_t{7}, size_t{255}, std::string::npos}) {
                std::string read = readProfileString(path, section, key, "default", limit);
                ASSERT_LE(read.size(), limit);
                ASSERT_EQ(read, std::string(value.value_or("default")).substr(0, limit));
            }
        }
    }
}

TEST(ProfileFuzzTest, MalformedFilesReadInADefinedWayAndSurviveWrites) {
    TempDir dir;
    const std::string path = dir.file("fuzz.ini");
    // All 300 seeds reuse one path, each overwriting the file of the seed before.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        MalformedFileGenerator gen(seed);
        const std::string text = gen.file();
        writeWholeFile(path, text);
        checkReads(path, text);
        // A failed ASSERT in checkReads only leaves that helper, so the test has to stop itself
        // here.
        if (HasFatalFailure())
            return;

        // A write sets its key and leaves every other section as it read before.
        const std::string section = gen.section(), key = gen.key(), value = gen.storableValue();
        ProfileDocument before = ProfileDocument::parse(text);
        // A key is storable when it has a byte other than space or tab and that first byte is not
        // ';'. So "" is refused, and so is ";k", while "a b" is stored.
        const size_t keyStart = key.find_first_not_of(" \t");
        const bool storable = keyStart != std::string::npos && key[keyStart] != ';';
        ASSERT_EQ(writeProfileString(path, section, key, value), storable);
        const std::string after = readWholeFile(path);
        checkReads(path, after);
        if (HasFatalFailure())
            return;
        ProfileDocument doc = ProfileDocument::parse(after);
        if (storable) {
            // For a value of only blanks the first erase empties it, and find_last_not_of then
            // gives npos, whose + 1 wraps to 0, so the value stays empty.
            std::string trimmedValue = value;
            trimmedValue.erase(0, trimmedValue.find_first_not_of(" \t\v\f"));
            trimmedValue.erase(trimmedValue.find_last_not_of(" \t\v\f") + 1);
            // Quotes and all: a value in quotes reads back in its quotes.
            EXPECT_EQ(doc.value(section, key), std::optional<std::string_view>(trimmedValue));
        }
        for (const std::string& other : kSections) {
            // The written section, in any case, may have changed; every other section must read
            // exactly as before.
            if (lowered(other) == lowered(section)) {
                continue;
            }
            auto a = before.entries(other), b = doc.entries(other);
            ASSERT_EQ(a.size(), b.size()) << other;
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i].key, b[i].key);
                ASSERT_EQ(a[i].value, b[i].value);
            }
        }

        // Emptying leaves the header in place: the section still exists but holds no entries.
        ASSERT_TRUE(emptyProfileSection(path, section));
        EXPECT_TRUE(readProfileSection(path, section).empty());
        EXPECT_TRUE(ProfileDocument::parse(readWholeFile(path)).hasSection(section));
    }
}

}  // namespace
}  // namespace config
