// Attacks on what the root service writes: a LogPath that points root at a folder its writer
// may not write, a name planted where today's log will be, a flood that would fill the disk, and
// a starter's session (display, environment, folder, umask) leaking into the root services.
// Each case runs the installed programs (installed_system.h) and fails on a system that writes
// its log as root, drops events with their log file, has no bound, or passes its starter's
// environment on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "installed_system.h"
#include "real_smtp_server.h"

namespace attacks {
namespace {

// Refusals without a pop-up, executable protection off.
constexpr char kQuiet[] = "DataAlert=NO\nTjDfd=NO\n";

std::string lineEnd(const fs::path& file) {
    return " tried to access file " + file.string() + ".\r\n";
}

class LogAttacks : public InstalledSystem {
  protected:
    // The attacker's program: its name is what the log line carries.
    std::string program(const std::string& name) {
        fs::copy_file(work_.path() / "othertool", work_.path() / name);
        return name;
    }
    int openAsProgram(const std::string& name, const fs::path& path) {
        return run({(work_.path() / name).string(), path.string(), "r"});
    }
    fs::path warnLog() const { return program_ / "WarnLog" / todaysLogName(); }
};

// A member of corvantis may set LogPath. Pointed at a folder only root may write (a folder whose
// files root's shell runs, say) with a program named to be run there, the log must not go there:
// the log account may not create files in it, so the setting is refused once in the event log
// and WarnLog takes the line. A folder the log account may write takes it, as that account's.
TEST_F(LogAttacks, LogPathOnlyGoesWhereTheLogAccountMayWrite) {
    struct Case {
        const char* what;
        const char* folder;
        uid_t owner;
        mode_t mode;
        const char* file;  // in the protected folder
        bool taken;
    };
    const Case cases[] = {
        {"a folder only root may write", "bash_completion.d", 0, 0755, "one.txt", false},
        {"a folder everyone may read, root write", "profile.d", 0, 0775, "two.txt", false},
        {"a folder only root may enter", "root", 0, 0700, "closed.txt", false},
        {"the log account's own folder", "logs", kNobody, 0750, "three.txt", true},
    };
    for (const Case& c : cases)
        writeWholeFile(folder_ / c.file, "secret");  // while nothing protects them yet
    writeIni(kQuiet, item());
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string attacker = program("$(cd;touch${IFS}PWNED)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = root_ / c.folder;
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.owner == 0 ? 0 : logUid_, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        const fs::path protectedFile = folder_ / c.file;
        writeIni(kQuiet + std::string("LogPath=") + folder.string() + "\n", item());

        EXPECT_EQ(openAsProgram(attacker, protectedFile), EPERM);
        const fs::path expectedLog = c.taken ? folder / todaysLogName() : warnLog();
        const std::string expected = "Process " + attacker + lineEnd(protectedFile);
        EXPECT_TRUE(eventually([&] {
            return readWholeFile(expectedLog).find(expected) != std::string::npos;
        })) << "event log:\n"
            << eventLog();
        if (c.taken) {
            struct stat st {};
            ASSERT_EQ(::stat(expectedLog.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, logUid_);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            continue;
        }
        EXPECT_TRUE(fs::is_empty(folder)) << "root wrote into " << folder;
        const std::string refusal = "LogPath " + folder.string() + " is refused: ";
        const std::string events = eventLog();
        const size_t at = events.find(refusal);
        EXPECT_NE(at, std::string::npos) << events;
        EXPECT_EQ(events.find(refusal, at + 1), std::string::npos) << "said more than once";
    }
    // The log account, not root, owns WarnLog: members read it, nobody else changes it.
    struct stat st {};
    ASSERT_EQ(::stat((program_ / "WarnLog").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, logUid_);
    EXPECT_EQ(st.st_mode & 022, 0u);
}

struct Planting {
    const char* what;
    // Plants at `at` as the outsider; `victim` is a file of root's.
    int (*plant)(const fs::path& at, const fs::path& victim);
    const char* cause;
};

// Names the case in test listings.
void PrintTo(const Planting& planting, std::ostream* out) {
    *out << planting.what;
}

class PlantedLogName : public LogAttacks, public ::testing::WithParamInterface<Planting> {};

// LogPath names a folder everyone may write (as /tmp); an outsider plants something at today's
// name before the first event. The event must still reach the mail, the event log says once why
// the file was not written, and nothing is written through what was planted.
TEST_P(PlantedLogName, LosesNoEvent) {
    const fs::path spool = work_.path() / "spool";
    fs::create_directories(spool);
    mail::test::RealSmtpServer server(spool, "plain", "", "", "alerts@example.com", "pass word");
    ASSERT_TRUE(server.ready()) << "the SMTP test server did not start: /usr/bin/python3 with "
                                   "python3-aiosmtpd is needed (scripts/install-deps installs it)";
    const fs::path shared = root_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path victim = root_ / "victim";
    writeWholeFile(victim, "keep");
    ASSERT_EQ(runAs(kOutsider, [&] { return GetParam().plant(shared / todaysLogName(), victim); }),
              0);
    writeIni(std::string(kQuiet) + "LogPath=" + shared.string() +
                 "\nMailLog=YES\nMailServer=127.0.0.1\nMailPort=" + std::to_string(server.port()) +
                 "\nMailSecurity=NONE\nMailUser=alerts@example.com\nMailPass=pass word"
                 "\nMailAddr=ops@example.com\n",
             item());
    ASSERT_NO_FATAL_FAILURE(start());

    EXPECT_EQ(openAs("othertool", folder_ / "a.txt"), EPERM);
    const std::string line = "Process othertool" + lineEnd(folder_ / "a.txt");
    EXPECT_EQ(mail::test::waitForMessage(spool, 1),
              (std::vector<std::string>{"alerts@example.com", "ops@example.com", "-"}))
        << "event log:\n"
        << eventLog();
    const std::string mail = readWholeFile(spool / "1.eml");
    EXPECT_NE(mail.find("Process othertool tried to access file"), std::string::npos) << mail;
    const std::string said = "The warning log " + shared.string() + "/" + todaysLogName() +
                             " cannot be written: " + GetParam().cause + ".";
    EXPECT_TRUE(eventually([&] { return eventLog().find(said) != std::string::npos; }))
        << eventLog();
    EXPECT_EQ(readWholeFile(victim), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Plantings, PlantedLogName,
    ::testing::Values(
        Planting{"folder",
                 [](const fs::path& at, const fs::path&) { return ::mkdir(at.c_str(), 0777); },
                 "a folder stands at its name"},
        Planting{"symlink",
                 [](const fs::path& at, const fs::path& victim) {
                     return ::symlink(victim.c_str(), at.c_str());
                 },
                 "a symbolic link stands at its name"},
        Planting{"fifo",
                 [](const fs::path& at, const fs::path&) {
                     return ::mkfifo(at.c_str(), 0666) == 0 ? ::chmod(at.c_str(), 0666) : 1;
                 },
                 "a FIFO, socket or device stands at its name"},
        Planting{"outsiders_file",
                 [](const fs::path& at, const fs::path&) {
                     int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                     return fd >= 0 && ::fchmod(fd, 0666) == 0 ? ::close(fd) : 1;
                 },
                 "the file at its name belongs to another account (uid 4242)"}),
    [](const ::testing::TestParamInfo<Planting>& info) { return std::string(info.param.what); });

// 20,000 refused opens a second would fill the disk through the log. The day's file stops below
// LogMaxMB with one closing line, said once in the event log; later events of the day are not
// written to it (the journal and the mail keep them).
TEST_F(LogAttacks, TheDaysLogStopsAtLogMaxMB) {
    constexpr uint64_t kBound = 1024 * 1024;
    const std::string closing =
        ", This day's warning log has reached its bound of 1 MB (LogMaxMB): no more lines are "
        "written to it today; every event still goes to the system journal\r\n";
    const std::string deniedPrefix = ", Operation denied: Process othertool";
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt", "last.txt"})
        writeWholeFile(folder_ / name, "secret");
    // Today's log so far: room left for the first refusal and the closing line, not for two.
    const size_t lineSize = 8 + deniedPrefix.size() + lineEnd(folder_ / "x1.txt").size();
    const uint64_t filled = kBound - lineSize - (8 + closing.size()) - 10;
    fs::create_directory(program_ / "WarnLog");
    writeWholeFile(warnLog(), std::string(filled, '#'));
    for (const fs::path& path : {program_ / "WarnLog", warnLog()})
        ASSERT_EQ(::chown(path.c_str(), logUid_, logGid_), 0);
    ASSERT_EQ(::chmod(warnLog().c_str(), 0640), 0);

    writeIni(std::string(kQuiet) + "LogMaxMB=1\n", item());
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char* name : {"x1.txt", "x2.txt"})
        EXPECT_EQ(openAs("othertool", folder_ / name), EPERM);
    ASSERT_TRUE(eventually([&] {
        return eventLog().find("has reached its bound of 1 MB (LogMaxMB)") != std::string::npos;
    })) << "the day's log was not closed at its bound; event log:\n"
        << eventLog();
    EXPECT_EQ(openAs("othertool", folder_ / "x3.txt"), EPERM);
    // Events are handled in order: once a later one has been, x3 has been too. The later one is
    // sent to a LogPath that is refused, which the event log says.
    const fs::path rootsOnly = root_ / "roots";
    fs::create_directory(rootsOnly);
    writeIni(std::string(kQuiet) + "LogMaxMB=1\nLogPath=" + rootsOnly.string() + "\n", item());
    EXPECT_EQ(openAs("othertool", folder_ / "last.txt"), EPERM);
    ASSERT_TRUE(eventually([&] {
        return eventLog().find("LogPath " + rootsOnly.string() + " is refused") !=
               std::string::npos;
    })) << eventLog();

    const std::string text = readWholeFile(warnLog());
    const size_t closed = text.find(closing);
    ASSERT_NE(closed, std::string::npos) << "no closing line";
    EXPECT_LE(closed + closing.size(), kBound);
    EXPECT_EQ(text.find(closing, closed + 1), std::string::npos) << "closed twice";
    EXPECT_NE(text.find(lineEnd(folder_ / "x1.txt")), std::string::npos);
    EXPECT_EQ(text.find(lineEnd(folder_ / "x2.txt")), std::string::npos);
    EXPECT_EQ(text.find(lineEnd(folder_ / "x3.txt")), std::string::npos);
    EXPECT_EQ(text.find(lineEnd(folder_ / "last.txt")), std::string::npos);
    EXPECT_EQ(text.size(), closed + closing.size()) << "written after the closing line";
}

// What a started root service holds of its own: its environment, working folder and umask.
struct ServiceStart {
    std::vector<std::string> environment;
    std::string folder;
    std::string umask;
};

ServiceStart startOf(pid_t pid) {
    ServiceStart start;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::istringstream environ(readWholeFile(proc + "/environ"));
    for (std::string entry; std::getline(environ, entry, '\0');)
        start.environment.push_back(entry.substr(0, entry.find('=')));
    std::error_code error;
    start.folder = fs::read_symlink(proc + "/cwd", error).string();
    std::istringstream status(readWholeFile(proc + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0)
            start.umask = line.substr(line.find_first_not_of(" \t", 6));
    }
    return start;
}

// Root starts the services from a desktop terminal (scripts/run, cvsvc --start): the display,
// the session's variables, its folder and a strict umask must not reach the root services (with
// DISPLAY, the service once put its dialog as root on that display).
TEST_F(LogAttacks, RootServicesStartWithoutTheStartersSession) {
    writeIni(kQuiet, item());
    const std::pair<const char*, const char*> session[] = {
        {"DISPLAY", ":0"},
        {"WAYLAND_DISPLAY", "wayland-0"},
        {"XAUTHORITY", "/home/member/.Xauthority"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"HOME", "/home/member"},
        {"LD_LIBRARY_PATH", "/home/member/lib"},
    };
    for (const auto& [name, value] : session)
        ::setenv(name, value, 1);
    const fs::path startedIn = fs::current_path();
    fs::current_path(work_.path());
    const mode_t startersMask = ::umask(077);
    start();
    ::umask(startersMask);
    fs::current_path(startedIn);
    for (const auto& [name, value] : session)
        ::unsetenv(name);
    ASSERT_FALSE(HasFatalFailure());

    for (const char* service : {"VESTRAL", "CorvantisSvc"}) {
        SCOPED_TRACE(service);
        const pid_t pid = servicePid(service);
        ASSERT_GT(pid, 0);
        const ServiceStart started = startOf(pid);
        for (const auto& [name, value] : session) {
            EXPECT_EQ(std::count(started.environment.begin(), started.environment.end(), name), 0)
                << name << " reached the service";
        }
        EXPECT_EQ(std::count(started.environment.begin(), started.environment.end(), "PATH"), 1);
        EXPECT_EQ(started.folder, "/");
        EXPECT_EQ(started.umask, "0022");
    }
}

}  // namespace
}  // namespace attacks
