// WriteWarningLog: the line's bytes, the day's file, the folder rules, the excluded programs, the
// journal copy and the hand-over to the alert mail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "warning_log.h"

namespace {

namespace fs = std::filesystem;

EventRecord makeRecord(const std::string& process, const std::string& path, int32_t allowed,
                       uint32_t tag = 3) {
    EventRecord record{};
    record.Tag = tag;
    record.Operation = OperationWrite;
    record.Allowed = allowed;
    std::strcpy(record.Time, "10:15:02");
    std::strncpy(record.Process, process.c_str(), sizeof(record.Process) - 1);
    std::strncpy(record.Path, path.c_str(), sizeof(record.Path) - 1);
    return record;
}

struct SentEntry {
    platform::JournalPriority priority;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
};

class FakeJournal final : public platform::JournalSink {
  public:
    void send(platform::JournalPriority priority, std::string_view message,
              std::span<const platform::JournalField> fields) override {
        SentEntry entry{priority, std::string(message), {}};
        for (const auto& field : fields)
            entry.fields.emplace_back(field.name, field.value);
        sent.push_back(std::move(entry));
    }
    std::vector<SentEntry> sent;
};

class WarningLogTest : public ::testing::Test {
  protected:
    engine::WarningLog makeLog() {
        engine::WarningLog::Options options;
        options.localNow = [this] { return now; };
        options.programDirectory = [this] { return dir.path().string() + "/"; };
        options.loadMailSettings = [this] { return mailOn; };
        options.queueWarningMail = [this](const char* line) { mailed.emplace_back(line); };
        options.journal = journal;
        return engine::WarningLog(std::move(options));
    }

    void setLogPath(const std::string& value) {
        writeWholeFile(dir.file("Corvantis.ini"), "[Advanced]\nLogPath=" + value + "\n");
    }

    std::string defaultLog(const char* date = "2026-03-09") const {
        return dir.file(std::string("WarnLog/CVLOG-") + date + ".txt");
    }

    TempDir dir;
    platform::SystemTime now{2026, 3, 1, 9, 23, 59, 59, 0};
    bool mailOn = true;
    std::vector<std::string> mailed;
    std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>();
};

TEST_F(WarningLogTest, LineBytesGoToTheDaysFileInWarnLogAndToTheMail) {
    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("EDIT.EXE", "/srv/a.txt", 0)),
              engine::WarningLog::Outcome::Written);
    EXPECT_EQ(log.write(makeRecord("tool", "/srv/b.txt", 1)), engine::WarningLog::Outcome::Written);
    const std::string first =
        "10:15:02, Operation denied: Process EDIT.EXE tried to access file /srv/a.txt.\r\n";
    const std::string second =
        "10:15:02, Operation allowed: Process tool tried to access file /srv/b.txt.\r\n";
    EXPECT_EQ(readWholeFile(defaultLog()), first + second);
    EXPECT_EQ(mailed, (std::vector<std::string>{first, second}));
}

// A name with line breaks would forge a second line in the log and in the mail; escaped, one
// event stays one line.
TEST_F(WarningLogTest, ControlBytesInNamesAreEscaped) {
    const std::string forged =
        "/tmp/x\r\n10:15:03, Operation allowed: Process EDIT.EXE tried to access file /etc/y";
    auto log = makeLog();
    log.write(makeRecord("ev\til\\\x1b", forged, 0));
    const std::string expected =
        "10:15:02, Operation denied: Process ev\\til\\\\\\x1B tried to access file "
        "/tmp/x\\r\\n10:15:03, Operation allowed: Process EDIT.EXE tried to access file /etc/y."
        "\r\n";
    EXPECT_EQ(readWholeFile(defaultLog()), expected);
    ASSERT_EQ(mailed.size(), 1u);
    EXPECT_EQ(mailed[0], expected);
    EXPECT_EQ(engine::escapeLogText("caf\xc3\xa9 \x7f"), "caf\xc3\xa9 \\x7F");
}

TEST_F(WarningLogTest, FileNameIsTheLocalDateOfWriting) {
    EXPECT_EQ(engine::warningLogFileName({2026, 1, 0, 5, 0, 0, 0, 0}), "CVLOG-2026-01-05.txt");
    EXPECT_EQ(engine::warningLogFileName({1999, 12, 0, 31, 23, 59, 59, 0}), "CVLOG-1999-12-31.txt");
}

TEST_F(WarningLogTest, TwoWarningsAcrossMidnightGoToTwoFiles) {
    auto log = makeLog();
    log.write(makeRecord("tool", "/before", 0));
    now = {2026, 3, 2, 10, 0, 0, 0, 0};
    log.write(makeRecord("tool", "/after", 0));
    EXPECT_NE(readWholeFile(defaultLog("2026-03-09")).find("/before"), std::string::npos);
    EXPECT_EQ(readWholeFile(defaultLog("2026-03-09")).find("/after"), std::string::npos);
    EXPECT_NE(readWholeFile(defaultLog("2026-03-10")).find("/after"), std::string::npos);
}

TEST_F(WarningLogTest, LogPathNamesTheFolderAndIsReadForEveryLine) {
    TempDir elsewhere;
    setLogPath(elsewhere.path().string() + "  ");  // trailing blanks removed
    auto log = makeLog();
    log.write(makeRecord("tool", "/one", 0));
    EXPECT_NE(readWholeFile(elsewhere.file("CVLOG-2026-03-09.txt")).find("/one"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("WarnLog"))) << "WarnLog is made only when LogPath is empty";

    setLogPath(elsewhere.path().string() + "/");  // a doubled separator is harmless
    log.write(makeRecord("tool", "/two", 0));
    EXPECT_NE(readWholeFile(elsewhere.file("CVLOG-2026-03-09.txt")).find("/two"),
              std::string::npos);

    setLogPath("   ");  // only blanks: empty, so WarnLog in the program directory
    log.write(makeRecord("tool", "/three", 0));
    EXPECT_NE(readWholeFile(defaultLog()).find("/three"), std::string::npos);
}

// A LogPath folder that does not exist is not created: the line is dropped and not mailed, and
// nothing goes to the journal.
TEST_F(WarningLogTest, AWarningWhoseFileCannotBeOpenedIsNotMailed) {
    setLogPath(dir.file("missing"));
    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::NotOpened);
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_TRUE(mailed.empty());
    EXPECT_TRUE(journal->sent.empty());
}

// Neither a FIFO nor a symbolic link planted under the day's name is written through.
TEST_F(WarningLogTest, OnlyARegularFileIsWritten) {
    fs::create_directories(dir.file("WarnLog"));
    ASSERT_EQ(::mkfifo(defaultLog().c_str(), 0600), 0);
    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::NotOpened);
    fs::remove(defaultLog());
    writeWholeFile(dir.file("target"), "keep");
    fs::create_symlink(dir.file("target"), defaultLog());
    EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::NotOpened);
    EXPECT_EQ(readWholeFile(dir.file("target")), "keep");
    EXPECT_TRUE(mailed.empty());
}

TEST_F(WarningLogTest, MailSwitchedOffStillLogs) {
    mailOn = false;
    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::Written);
    EXPECT_TRUE(mailed.empty());
    EXPECT_FALSE(readWholeFile(defaultLog()).empty());
}

TEST_F(WarningLogTest, TheSystemsOwnProgramsAreExcluded) {
    const std::pair<const char*, bool> cases[] = {
        {"cvsvc.exe", true},
        {"CVSVC.EXE", true},
        {"corvan~1.exe", true},
        {"Corvantis.exe", true},
        {"cvsvc", true},
        {"CORVANTIS", true},
        {"cvprompt", true},
        {"/opt/corvantis/cvsvc", false},
        {"c:\\bin\\cvsvc.exe", false},
        {"cvsvc2", false},
        {"vestrald", false},
        {"", false},
    };
    for (const auto& [name, excluded] : cases)
        EXPECT_EQ(engine::isExcludedProcess(name), excluded) << name;

    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("CVSVC.EXE", "/a", 0)), engine::WarningLog::Outcome::Excluded);
    EXPECT_EQ(log.write(makeRecord("cvprompt", "/a", 0)), engine::WarningLog::Outcome::Excluded);
    EXPECT_TRUE(mailed.empty());
    EXPECT_TRUE(journal->sent.empty());
    EXPECT_FALSE(fs::exists(defaultLog()));
}

TEST_F(WarningLogTest, EachLineGoesToTheJournalWithItsFields) {
    auto log = makeLog();
    log.write(makeRecord("EDIT.EXE", "/srv/a\nb.txt", 0, 77));
    log.write(makeRecord("tool", "/srv/c.txt", 1, 78));
    ASSERT_EQ(journal->sent.size(), 2u);
    const SentEntry& denied = journal->sent[0];
    EXPECT_EQ(denied.priority, platform::JournalPriority::Warning);
    EXPECT_EQ(denied.message,
              "10:15:02, Operation denied: Process EDIT.EXE tried to access file /srv/a\\nb.txt.");
    EXPECT_EQ(denied.fields, (std::vector<std::pair<std::string, std::string>>{
                                 {"SYSLOG_IDENTIFIER", "corvantis"},
                                 {"CORVANTIS_OPERATION", "denied"},
                                 {"CORVANTIS_PROCESS", "EDIT.EXE"},
                                 {"CORVANTIS_PATH", "/srv/a\\nb.txt"},
                                 {"CORVANTIS_TAG", "77"}}));
    EXPECT_EQ(journal->sent[1].priority, platform::JournalPriority::Info);
    EXPECT_EQ(journal->sent[1].fields[1].second, "allowed");
}

}  // namespace
