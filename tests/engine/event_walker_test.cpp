// The walk over an event read's bytes and the split of each entry's text into its fields.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "event_walker.h"
#include "fake_driver.h"

namespace {

using engine::EventEntryView;

std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> bytes;
    for (const auto& entry : entries)
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    return bytes;
}

struct Walked {
    size_t offset;
    uint32_t tag;
    uint64_t fileTime;
    std::string text;
};

std::vector<Walked> walk(std::span<const uint8_t> bytes) {
    std::vector<Walked> walked;
    engine::walkEventBuffer(bytes, [&](const EventEntryView& entry, size_t offset) {
        walked.push_back({offset, entry.tag, entry.fileTime, std::string(entry.text)});
    });
    return walked;
}

TEST(EventWalker, ThreeEntriesLieAtZeroTwentyAndFortyFour) {
    auto bytes = concat({fake::FakeDriver::eventEntry(7, 111, "abc"),
                         fake::FakeDriver::eventEntry(8, 222, "abcd"),
                         fake::FakeDriver::eventEntry(9, 333, "")});
    ASSERT_EQ(bytes.size(), 64u);
    auto walked = walk(bytes);
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[0].offset, 0u);
    EXPECT_EQ(walked[1].offset, 20u);
    EXPECT_EQ(walked[2].offset, 44u);
    EXPECT_EQ(walked[0].text, "abc");
    EXPECT_EQ(walked[1].text, "abcd");
    EXPECT_EQ(walked[2].text, "");
    EXPECT_EQ(walked[1].tag, 8u);
    EXPECT_EQ(walked[2].fileTime, 333u);
    size_t next = 0;
    ASSERT_TRUE(engine::readEventEntry(bytes, 44, next));
    EXPECT_EQ(next, 64u);
}

TEST(EventWalker, FieldsSplitAtTabs) {
    struct Case {
        std::string text;
        std::array<std::string, 4> fields;
    };
    const Case cases[] = {
        {"p\tREAD\t/a/b\tALLOW ONCE", {"p", "READ", "/a/b", "ALLOW ONCE"}},
        {"p\tWRITE", {"p", "WRITE", "", ""}},  // two fields: no path, no result
        {"", {"", "", "", ""}},
        {"\t\t/x\t", {"", "", "/x", ""}},
        {"p\to\t/f\tDENY\tfifth\tsixth", {"p", "o", "/f", "DENY"}},  // fifth and later ignored
    };
    for (const Case& c : cases) {
        auto bytes = fake::FakeDriver::eventEntry(1, 0, c.text);
        size_t next = 0;
        auto entry = engine::readEventEntry(bytes, 0, next);
        ASSERT_TRUE(entry) << c.text;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(entry->fields[i], c.fields[i]) << c.text << " field " << i + 1;
    }
}

// Whatever the byte count says, the walk stops at the first entry that does not fit whole.
TEST(EventWalker, StopsAtTheFirstEntryThatDoesNotFit) {
    auto whole = concat({fake::FakeDriver::eventEntry(1, 0, "first\tREAD"),
                         fake::FakeDriver::eventEntry(2, 0, "second\tREAD")});
    const size_t secondAt = fake::FakeDriver::eventEntry(1, 0, "first\tREAD").size();
    // The second entry's NUL lies at secondAt + 16 + 11.
    for (size_t count : {secondAt, secondAt + 1, secondAt + 16, secondAt + 27}) {
        auto walked = walk(std::span<const uint8_t>(whole).first(count));
        ASSERT_EQ(walked.size(), 1u) << "count " << count;
    }
    EXPECT_EQ(walk(std::span<const uint8_t>(whole).first(secondAt + 28)).size(), 2u);

    // A text without its NUL anywhere in the buffer.
    std::vector<uint8_t> noNul(16 + 40, 'x');
    EXPECT_TRUE(walk(noNul).empty());
    // Fewer bytes than a header: nothing.
    for (size_t count = 0; count <= 16; ++count)
        EXPECT_TRUE(walk(std::span<const uint8_t>(whole).first(count)).empty()) << count;
}

// Random and mutated buffers under AddressSanitizer: no read outside the span, every entry's text
// inside it, and the walk always ends.
TEST(EventWalker, RandomBuffersNeverReadOutside) {
    std::mt19937 random(20240613);
    auto valid = concat({fake::FakeDriver::eventEntry(1, 1, "a\tCREATE\t/x\tALLOW"),
                         fake::FakeDriver::eventEntry(2, 2, std::string(300, 'p') + "\tREAD"),
                         fake::FakeDriver::eventEntry(3, 3, "")});
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            bytes = valid;
            for (int flips = random() % 8; flips >= 0; --flips)
                bytes[random() % bytes.size()] =
                    static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
            bytes.resize(random() % (bytes.size() + 1));
        } else {
            bytes.resize(random() % 96);
            for (auto& byte : bytes)
                byte = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
        }
        // An exact-size heap copy: ASan reports any byte read past its end.
        auto* exact = new uint8_t[bytes.size()];
        if (!bytes.empty())
            std::memcpy(exact, bytes.data(), bytes.size());
        std::span<const uint8_t> span(exact, bytes.size());
        size_t last = 0;
        engine::walkEventBuffer(span, [&](const EventEntryView& entry, size_t offset) {
            const char* begin = reinterpret_cast<const char*>(exact);
            ASSERT_GE(offset, last);
            ASSERT_GE(entry.text.data(), begin + offset + 16);
            ASSERT_LT(entry.text.data() + entry.text.size(), begin + bytes.size());
            for (std::string_view field : entry.fields) {
                if (!field.empty()) {
                    ASSERT_LE(field.data() + field.size(), entry.text.data() + entry.text.size());
                }
            }
            last = offset + 1;
        });
        delete[] exact;
    }
}

}  // namespace
