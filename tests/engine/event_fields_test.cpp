// From an entry's texts to the values of an EventRecord: operation kind, outcome, class, the time
// text and the bounded copies into the record's fields.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "event_fields.h"
#include "event_parser.h"
#include "fake_driver.h"
#include "platform/event_entry_field.h"

namespace {

TEST(EventFields, OperationKindFromTheText) {
    const std::pair<const char*, OperationKind> cases[] = {
        {"CREATE", OperationCreate},
        {"FILE_CREATE", OperationCreate},
        {"READ", OperationRead},
        {"WRITE", OperationWrite},
        {"CLOSE", OperationClose},
        {"READ WRITE", OperationRead},
        {"WRITE READ", OperationRead},  // the order of the tests decides, not the position
        {"CLOSE CREATE", OperationCreate},
        {"create", OperationOther},
        {"Read", OperationOther},
        {"OPEN", OperationOther},
        {"", OperationOther},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(engine::operationKind(text), kind) << text;
}

TEST(EventFields, AllowedUnlessTheResultSaysDeny) {
    const std::pair<const char*, int32_t> cases[] = {
        {"DENY ONCE", 0}, {"DENY", 0},         {"XDENYX", 0}, {"ACCESS DENIED", 1},
        {"deny", 1},      {"ALLOW ALWAYS", 1}, {"", 1},
    };
    for (const auto& [text, allowed] : cases)
        EXPECT_EQ(engine::allowedFromResult(text), allowed) << text;
}

TEST(EventFields, EveryEventIsAWarningWithoutItem) {
    std::string_view name = "stale", programs = "stale";
    EXPECT_EQ(engine::classifyEvent("/p", "x", name, programs), engine::EventClass::Warning);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(programs.empty());
}

// Over-long texts are cut to the field, between two UTF-8 characters, and the rest is zero.
TEST(EventFields, CopiesAreCutToTheFieldAtACharacterBoundary) {
    char field[8];
    std::memset(field, 'z', sizeof(field));
    engine::copyField(field, "abc");
    EXPECT_STREQ(field, "abc");
    EXPECT_EQ(std::string(field, 8), std::string("abc\0\0\0\0\0", 8));

    engine::copyField(field, "abcdefghij");
    EXPECT_STREQ(field, "abcdefg");
    engine::copyField(field, "abcdef\xc3\xa4");  // the two-byte character would be split
    EXPECT_STREQ(field, "abcdef");
    engine::copyField(field, "abcde\xc3\xa4z");  // it fits whole
    EXPECT_STREQ(field, "abcde\xc3\xa4");
    engine::copyField(field, "abcd\xe2\x82\xac");  // a three-byte character fits exactly
    EXPECT_STREQ(field, "abcd\xe2\x82\xac");
}

class Parser : public ::testing::Test {
  protected:
    // Local year and text of each moment, by unix second.
    engine::EventParser parser{[this](int64_t seconds) {
        asked.push_back(seconds);
        return platform::TimeOfDay{yearOf(seconds), "T" + std::to_string(seconds)};
    }};
    static int yearOf(int64_t seconds) { return 1970 + static_cast<int>(seconds / 31'556'952); }
    static uint64_t fileTimeOf(int64_t unixSeconds) {
        return static_cast<uint64_t>(unixSeconds + 11'644'473'600) * 10'000'000;
    }

    EventRecord parse(uint32_t tag, int64_t unixSeconds, const std::string& text) {
        auto bytes = fake::FakeDriver::eventEntry(tag, fileTimeOf(unixSeconds), text);
        size_t next = 0;
        auto entry = engine::readEventEntry(bytes, 0, next);
        EventRecord record;
        std::memset(&record, 0x5A, sizeof(record));  // stale bytes must not survive
        EXPECT_EQ(parser.parse(*entry, record), engine::EventClass::Warning);
        return record;
    }

    std::vector<int64_t> asked;
};

TEST_F(Parser, FillsTheRecordFromTheEntry) {
    const int64_t now = 1'750'000'000;  // in 2025
    EventRecord record = parse(42, now, "EDIT.EXE\tWRITE\t/srv/a.txt\tDENY ONCE");
    EXPECT_EQ(asked, std::vector<int64_t>{now});
    EXPECT_EQ(record.Tag, 42u);
    EXPECT_EQ(record.Operation, OperationWrite);
    EXPECT_EQ(record.Reserved1, 0);
    EXPECT_EQ(record.Allowed, 0);
    EXPECT_STREQ(record.Time, ("T" + std::to_string(now)).c_str());
    EXPECT_STREQ(record.Process, "EDIT.EXE");
    EXPECT_STREQ(record.Path, "/srv/a.txt");
    EXPECT_STREQ(record.ItemName, "");
    EXPECT_STREQ(record.ItemPrograms, "");
    EXPECT_EQ(std::string(record.Reserved2, 3), std::string(3, '\0'));
}

TEST_F(Parser, TwoFieldsGiveNoPathAndAnAllowedEvent) {
    EventRecord record = parse(1, 1'750'000'000, "tool\tREAD");
    EXPECT_STREQ(record.Process, "tool");
    EXPECT_STREQ(record.Path, "");
    EXPECT_EQ(record.Allowed, 1);
    EXPECT_EQ(record.Operation, OperationRead);
}

// A time stamp whose local year lies outside 1998 to 2100 leaves the time text as it was: empty
// for the first event, the previous event's after that.
TEST_F(Parser, TimeTextIsNotRenewedOutsideTheYearRange) {
    const int64_t in1997 = 860'000'000, in2025 = 1'750'000'000, in2101 = 4'140'000'000;
    EXPECT_STREQ(parse(1, in1997, "a\tREAD").Time, "");
    EXPECT_STREQ(parse(2, in2025, "a\tREAD").Time, ("T" + std::to_string(in2025)).c_str());
    EXPECT_STREQ(parse(3, in1997, "a\tREAD").Time, ("T" + std::to_string(in2025)).c_str());
    EXPECT_STREQ(parse(4, in2101, "a\tREAD").Time, ("T" + std::to_string(in2025)).c_str());
    const int64_t in1998 = 884'000'000, in2100 = 4'110'000'000;  // the two ends count
    EXPECT_STREQ(parse(5, in1998, "a\tREAD").Time, ("T" + std::to_string(in1998)).c_str());
    EXPECT_STREQ(parse(6, in2100, "a\tREAD").Time, ("T" + std::to_string(in2100)).c_str());
}

TEST_F(Parser, OverLongFieldsAreCutToTheirWidths) {
    const std::string process(300, 'p'), path(600, 'f'), result(300, 'r');
    EventRecord record = parse(1, 1'750'000'000, process + "\tREAD\t" + path + "\t" + result);
    EXPECT_EQ(std::string(record.Process), process.substr(0, 256));
    EXPECT_EQ(std::string(record.Path), path.substr(0, 512));
    EXPECT_EQ(record.Allowed, 1);
}

// The driver's entry text of four fields, each escaped as the driver writes it.
std::string entryText(const std::string& process, const std::string& operation,
                      const std::string& path, const std::string& result) {
    std::string text;
    platform::appendEntryField(text, process);
    text += '\t';
    platform::appendEntryField(text, operation);
    text += '\t';
    platform::appendEntryField(text, path);
    text += '\t';
    platform::appendEntryField(text, result);
    return text;
}

// Names reach the record with their own bytes, whatever they hold: a TAB or a line break in a
// name neither shifts the fields nor is altered.
TEST_F(Parser, NamesComeBackWithTheirOwnBytes) {
    const std::pair<std::string, std::string> names[] = {
        {"evil\tname", "/srv/a\tb.txt"},
        {"two\nlines", "/srv/x\r\nOperation allowed: Process firefox"},
        {"back\\slash\\t", "/srv/ends-in-backslash\\"},
        {"ctl\x01\x1b[2J\x7f",
         "/srv/\xe2\x80\xae"
         "exe.txt"},  // escape sequence, U+202E
        {"bad\xff\xc3utf8", "/srv/\t\t\t"},
        {"", ""},
    };
    for (const auto& [process, path] : names) {
        EventRecord record = parse(7, 1'750'000'000, entryText(process, "READ", path, "DENY ONCE"));
        EXPECT_EQ(std::string(record.Process), process);
        EXPECT_EQ(std::string(record.Path), path);
        EXPECT_EQ(record.Operation, OperationRead) << process;
        EXPECT_EQ(record.Allowed, 0) << process;
    }
    // A backslash before anything else is taken as it stands.
    EXPECT_STREQ(parse(8, 1'750'000'000, "a\\qb\\\tREAD\t/c\\").Process, "a\\qb\\");
}

// Random names of any bytes but NUL, over the field widths: the record holds each as the driver
// had it, cut to its field as copyField cuts it.
TEST_F(Parser, RandomNamesSurviveTheEntry) {
    std::mt19937 random(20);
    auto randomName = [&](size_t maxLength) {
        std::string name(random() % (maxLength + 1), ' ');
        for (char& c : name)
            c = static_cast<char>(1 + random() % 255);
        return name;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::string process = randomName(300), path = randomName(600);
        EventRecord record =
            parse(9, 1'750'000'000, entryText(process, "WRITE", path, "ALLOW ONCE"));
        char expectedProcess[sizeof(record.Process)], expectedPath[sizeof(record.Path)];
        engine::copyField(expectedProcess, process);
        engine::copyField(expectedPath, path);
        ASSERT_STREQ(record.Process, expectedProcess) << "round " << round;
        ASSERT_STREQ(record.Path, expectedPath) << "round " << round;
        ASSERT_EQ(record.Operation, OperationWrite);
        ASSERT_EQ(record.Allowed, 1);
    }
}

TEST(EventTime, FileTimeToUnixSeconds) {
    EXPECT_EQ(engine::fileTimeToUnixSeconds(116'444'736'000'000'000ull), 0);
    EXPECT_EQ(engine::fileTimeToUnixSeconds(116'444'736'000'000'000ull + 15'000'000), 1);
    EXPECT_EQ(engine::fileTimeToUnixSeconds(0), -11'644'473'600);
}

// The system's own converter: the local year and a time-of-day text without the date.
TEST(EventTime, SystemTimeOfDayHasTheLocalYear) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::TimeOfDay time = platform::localTimeOfDay(1'750'000'000);  // 2025-06-15 15:06:40 UTC
    EXPECT_EQ(time.year, 2025);
    EXPECT_NE(time.text.find("06:40"), std::string::npos) << time.text;
    EXPECT_LE(time.text.size(), engine::kTimeTextMax);
}

}  // namespace
