// WriteWarningLog: the line's bytes, the day's file, the folder rules, the excluded programs, the
// journal copy and the hand-over to the alert mail; what happens when the file cannot take a
// line (refused folder, something planted at its name, the day's bound), and the log account's
// identity (as root).
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "second_account.h"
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
        options.logWriter = [this] { return writer; };
        options.eventLog = [this](std::string_view text) { events.emplace_back(text); };
        return engine::WarningLog(std::move(options));
    }

    void setLogPath(const std::string& value, const std::string& more = "") {
        writeWholeFile(dir.file("Corvantis.ini"), "[Advanced]\nLogPath=" + value + "\n" + more);
    }

    std::string defaultLog(const char* date = "2026-03-09") const {
        return dir.file(std::string("WarnLog/CVLOG-") + date + ".txt");
    }

    TempDir dir;
    platform::SystemTime now{2026, 3, 1, 9, 23, 59, 59, 0};
    bool mailOn = true;
    std::vector<std::string> mailed;
    std::vector<std::string> events;  // event-log warnings
    std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>();
    platform::LogWriter writer;  // the test's own identity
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

// A LogPath that cannot take the file is refused: one event-log line names the folder and why,
// and the line goes to WarnLog, the journal and the mail. The folder is not created.
TEST_F(WarningLogTest, ARefusedLogPathIsSaidOnceAndWarnLogTakesTheLine) {
    setLogPath(dir.file("missing"));
    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::Written);
    EXPECT_EQ(log.write(makeRecord("tool", "/b", 0)), engine::WarningLog::Outcome::Written);
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_NE(readWholeFile(defaultLog()).find("/b."), std::string::npos);
    EXPECT_EQ(mailed.size(), 2u);
    EXPECT_EQ(journal->sent.size(), 2u);
    ASSERT_EQ(events.size(), 1u) << "said once, not for every line";
    EXPECT_EQ(events[0], "LogPath " + dir.file("missing") +
                             " is refused: No such file or directory. The warning log is written "
                             "to " +
                             dir.file("WarnLog") + " instead.");

    // Root without the log account: no LogPath is taken, whatever the folder.
    TempDir open;
    setLogPath(open.path().string());
    writer = {platform::LogWriter::Kind::MissingAccount, 0, 0, "corvantis-log"};
    now.day = 10;  // the account is looked up once a day
    EXPECT_EQ(log.write(makeRecord("tool", "/c", 0)), engine::WarningLog::Outcome::Written);
    EXPECT_TRUE(fs::is_empty(open.path()));
    EXPECT_NE(readWholeFile(defaultLog("2026-03-10")).find("/c."), std::string::npos);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[1].find("the account corvantis-log that writes the logs does not exist"),
              std::string::npos)
        << events[1];
}

// Whatever stands at the day's name instead of the log's own file, the event is not lost: the
// journal and the mail have it, and the event log says once per day and cause why the file
// did not. Nothing planted is written through.
TEST_F(WarningLogTest, SomethingPlantedAtTheDaysNameLosesNoEvent) {
    struct Case {
        const char* what;
        std::function<void(const std::string& at)> plant;
        const char* cause;
    };
    const std::string target = dir.file("target");
    const Case cases[] = {
        {"folder", [](const std::string& at) { fs::create_directory(at); },
         "a folder stands at its name"},
        {"symlink", [&](const std::string& at) { fs::create_symlink(target, at); },
         "a symbolic link stands at its name"},
        {"dangling symlink",
         [&](const std::string& at) { fs::create_symlink(dir.file("nowhere"), at); },
         "a symbolic link stands at its name"},
        {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "a FIFO, socket or device stands at its name"},
        {"hard link", [&](const std::string& at) { fs::create_hard_link(target, at); },
         "the file at its name has other names too"},
    };
    fs::create_directories(dir.file("WarnLog"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(target, "keep");
        c.plant(defaultLog());
        events.clear();
        mailed.clear();
        journal->sent.clear();
        auto log = makeLog();
        EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::NotWritten);
        EXPECT_EQ(log.write(makeRecord("tool", "/b", 0)), engine::WarningLog::Outcome::NotWritten);
        EXPECT_EQ(readWholeFile(target), "keep");
        EXPECT_EQ(mailed.size(), 2u);
        EXPECT_EQ(journal->sent.size(), 2u);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], "The warning log " + defaultLog() + " cannot be written: " + c.cause +
                                 ". Every event still goes to the system journal and the alert "
                                 "mail.");
        fs::remove(defaultLog());
    }
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

// The day's file stops at LogMaxMB: one closing line when the next line would not fit, nothing
// more that day (also for a log that was restarted meanwhile), while the journal and the mail
// keep every event. The next day begins a new file.
TEST_F(WarningLogTest, TheDaysFileStopsAtItsBound) {
    setLogPath("", "LogMaxMB=1\n");
    constexpr uint64_t kBound = 1024 * 1024;
    const std::string line =
        "10:15:02, Operation denied: Process tool tried to access file /a.\r\n";
    const std::string boundLine =
        "10:15:02, This day's warning log has reached its bound of 1 MB (LogMaxMB): no more lines "
        "are written to it today; every event still goes to the system journal\r\n";
    EXPECT_EQ(engine::composeBoundLine("10:15:02", 1), boundLine);
    // Room for one line and the closing line, and a little more.
    const uint64_t filled = kBound - line.size() - boundLine.size() - 10;
    fs::create_directories(dir.file("WarnLog"));
    writeWholeFile(defaultLog(), std::string(filled, 'x'));
    {
        auto log = makeLog();
        EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::Written);
        EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::OverBound);
        EXPECT_EQ(log.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::OverBound);
    }
    auto restarted = makeLog();
    EXPECT_EQ(restarted.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::OverBound);
    const std::string text = readWholeFile(defaultLog());
    EXPECT_LE(text.size(), kBound);
    EXPECT_EQ(text.substr(filled), line + boundLine);
    EXPECT_EQ(mailed.size(), 4u);
    EXPECT_EQ(journal->sent.size(), 4u);
    ASSERT_EQ(events.size(), 1u) << "said once, also after a restart";
    EXPECT_NE(events[0].find("has reached its bound of 1 MB"), std::string::npos) << events[0];

    now.day = 10;
    EXPECT_EQ(restarted.write(makeRecord("tool", "/a", 0)), engine::WarningLog::Outcome::Written);
    EXPECT_EQ(readWholeFile(defaultLog("2026-03-10")), line);
}

TEST_F(WarningLogTest, LogMaxMBIsAWholeNumberOfMegabytes) {
    const std::pair<const char*, unsigned> cases[] = {
        {"1", 1},    {"25", 25},   {"0100", 100}, {"1000000", 1000000},
        {"", 10},    {"0", 10},    {"-5", 10},    {"1000001", 10},
        {"2.5", 10}, {"10MB", 10}, {"  ", 10},    {"99999999999999999999", 10},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(engine::parseLogMaxMB(value), expected) << '"' << value << '"';
}

// As root, the file is written as the log account: it goes only where that account may create
// files, and the account owns WarnLog and the day's file (0640), which nobody else may write.
TEST_F(WarningLogTest, RootWritesAsTheLogAccount) {
    if (!canSwitchAccounts())
        GTEST_SKIP() << "needs root to write as another account";
    writer = {platform::LogWriter::Kind::Account, kNobody, kNoGroup, "nobody"};
    // The account may pass through the test's folder, as it may through the program directory.
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);

    struct Case {
        const char* what;
        fs::perms mode;
        uid_t owner;
        bool taken;
    };
    const Case cases[] = {
        {"root's folder", fs::perms(0755), 0, false},
        {"root's closed folder", fs::perms(0700), 0, false},
        {"a folder everyone may write", fs::perms(0777), 0, true},
        {"the account's folder", fs::perms(0700), kNobody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file(std::string("logs-") + std::to_string(&c - cases));
        fs::create_directory(folder);
        fs::permissions(folder, c.mode);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
        setLogPath(folder);
        events.clear();
        auto log = makeLog();
        EXPECT_EQ(log.write(makeRecord("tool", "/x", 0)), engine::WarningLog::Outcome::Written);
        const std::string inFolder = folder + "/CVLOG-2026-03-09.txt";
        EXPECT_EQ(fs::exists(inFolder), c.taken);
        EXPECT_EQ(events.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_NE(events.at(0).find("nobody may not "), std::string::npos) << events.at(0);
            EXPECT_NE(readWholeFile(defaultLog()).find("/x."), std::string::npos)
                << "WarnLog takes the line";
            fs::remove(defaultLog());
        }
        // The thread is root again for everything after the log.
        EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
        EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
    }

    setLogPath("");
    EXPECT_EQ(makeLog().write(makeRecord("tool", "/z", 0)), engine::WarningLog::Outcome::Written);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("WarnLog").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNoGroup);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat(defaultLog().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A file of root's at the name is not the account's: refused, not written through.
    ASSERT_EQ(::unlink(defaultLog().c_str()), 0);
    writeWholeFile(defaultLog(), "root's");
    events.clear();
    auto log = makeLog();
    EXPECT_EQ(log.write(makeRecord("tool", "/y", 0)), engine::WarningLog::Outcome::NotWritten);
    EXPECT_EQ(readWholeFile(defaultLog()), "root's");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("may not be written by the log's account"), std::string::npos)
        << events[0];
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
