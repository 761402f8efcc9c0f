/*
 * Writes each warning event to the day's log file, the system journal and the alert mail. write
 * drops the system's own programs, builds one escaped line and hands it to writeToFile, which
 * reads LogPath and LogMaxMB anew, opens the day's file through openDaysFile and appends within
 * the size bound. The file writer is cached per local day in writer_ and writerDay_, and notices_
 * limits each event-log notice to once per day. The constructor fills null hooks with system
 * defaults, so later calls use them unchecked; the journal is the exception, filled only when
 * useSystemJournal is set, and logWriter is checked in writerFor.
 */
#include "warning_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "alert/alert_mail.h"
#include "config/config_file.h"
#include "config/profile_file.h"
#include "platform/ascii_text.h"
#include "platform/event_log.h"
#include "platform/log_file.h"
#include "platform/program_dir.h"

namespace engine {
namespace {

// LogPath is cut to this many characters first; trailing blanks are trimmed only afterwards.
constexpr size_t kLogPathMax = 255;
constexpr char kLogFolderName[] = "WarnLog";
// The warning log's trouble is the service's: the engine runs inside it.
constexpr char kEventSource[] = "CorvantisSvc";

// The system's program names (service, panel, dialog), as they appear on each platform.
constexpr std::string_view kExcludedProcesses[] = {"cvsvc.exe", "corvan~1.exe", "corvantis.exe",
                                                   "cvsvc",     "corvantis",    "cvprompt"};

// Record fields are fixed-width buffers that need not end in NUL: strnlen stops at the width, so
// the text ends at the first NUL or at the buffer's end.
std::string_view fieldText(const char* field, size_t width) {
    return std::string_view(field, ::strnlen(field, width));
}

// The width comes from the array type, so the whole buffer is the bound.
template <size_t Width>
std::string_view fieldText(const char (&field)[Width]) {
    return fieldText(field, Width);
}

// Only trailing whitespace is removed; leading blanks stay part of the path.
std::string trimTrailingSpace(std::string text) {
    while (!text.empty() && std::strchr(" \t\r\n\v\f", text.back()))
        text.pop_back();
    return text;
}

platform::SystemTime systemLocalNow() {
    return platform::localCalendarTime(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

// With texts that escaping leaves unchanged, Time "09:15", Allowed 1, Process "a.exe" and Path
// "/d/x" give "09:15, Operation allowed: Process a.exe tried to access file /d/x." followed by CR
// LF.
std::string composeWarningLine(const EventRecord& record) {
    std::string line = escapeLogText(fieldText(record.Time));
    // Any nonzero Allowed counts as allowed.
    line += record.Allowed != 0 ? ", Operation allowed: Process " : ", Operation denied: Process ";
    line += escapeLogText(fieldText(record.Process));
    line += " tried to access file ";
    line += escapeLogText(fieldText(record.Path));
    line += ".\r\n";
    return line;
}

std::string warningLogFileName(const platform::SystemTime& localDate) {
    // 48 bytes hold the longest result, about 42 characters with three ten-digit numbers. Year 5,
    // month 3, day 7 give "CVLOG-0005-03-07.txt".
    char name[48];
    std::snprintf(name, sizeof(name), "CVLOG-%04u-%02u-%02u.txt", unsigned{localDate.year},
                  unsigned{localDate.month}, unsigned{localDate.day});
    return name;
}

// A linear scan for a whole-name match: "CVSVC.EXE" matches, "cvsvc2" does not.
bool isExcludedProcess(std::string_view process) {
    for (std::string_view excluded : kExcludedProcesses) {
        if (platform::equalsIgnoringCase(process, excluded))
            return true;
    }
    return false;
}

std::string composeBoundLine(std::string_view time, unsigned maxMB) {
    std::string line = escapeLogText(time);
    line += ", This day's warning log has reached its bound of " + std::to_string(maxMB) +
            " MB (LogMaxMB): no more lines are written to it today; ";
    line += kBoundLineTail;
    return line;
}

// More than seven characters are refused before parsing, so the number stays at most 9,999,999 and
// cannot overflow. "25" gives 25; "0", "+5" and "1000001" give the default 10.
unsigned parseLogMaxMB(std::string_view value) {
    if (value.empty() || value.size() > 7)
        return kDefaultLogMaxMB;
    unsigned number = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return kDefaultLogMaxMB;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number >= 1 && number <= kMaxLogMaxMB ? number : kDefaultLogMaxMB;
}

WarningLog::WarningLog() : WarningLog(Options{}) {}

WarningLog::WarningLog(Options options) : options_(std::move(options)) {
    if (!options_.localNow)
        options_.localNow = systemLocalNow;
    if (!options_.programDirectory)
        options_.programDirectory = [] { return platform::programDirectory(); };
    if (!options_.loadMailSettings)
        options_.loadMailSettings = [] { return mail::LoadMailSettings(); };
    if (!options_.queueWarningMail)
        options_.queueWarningMail = [](const char* line) { mail::QueueWarningMail(line); };
    if (!options_.journal && options_.useSystemJournal)
        options_.journal = platform::systemJournal();
    if (!options_.eventLog)
        options_.eventLog = [](std::string_view text) {
            platform::writeEventLog(platform::EventType::Warning, kEventSource, text);
        };
}

// An excluded process returns before anything is built, so it reaches neither the journal nor the
// mail.
WarningLog::Outcome WarningLog::write(const EventRecord& record) {
    if (isExcludedProcess(fieldText(record.Process)))
        return Outcome::Excluded;
    const std::string line = composeWarningLine(record);
    // The file first, so the line is on disk soonest; the journal and the mail never depend on
    // it.
    const Outcome outcome = writeToFile(record, line);
    // Journal and mail run whatever the file outcome was, including NotWritten and OverBound.
    if (options_.journal)
        sendToJournal(record, line);
    // The mail settings are loaded again for every line, so a changed setting applies to the next
    // warning.
    if (options_.loadMailSettings())
        options_.queueWarningMail(line.c_str());
    return outcome;
}

WarningLog::Outcome WarningLog::writeToFile(const EventRecord& record, const std::string& line) {
    const platform::SystemTime today = options_.localNow();
    const std::string programDir = options_.programDirectory();
    // Both settings from one reading of the file.
    const auto settings = config::loadProfile(programDir + config::kConfigFileName);
    // A missing LogPath becomes empty, which selects WarnLog in openDaysFile.
    const std::string logPath = trimTrailingSpace(std::string(
        settings->value(config::kAdvancedSection, "LogPath").value_or("").substr(0, kLogPathMax)));
    const unsigned maxMB =
        parseLogMaxMB(settings->value(config::kAdvancedSection, "LogMaxMB").value_or(""));

    std::string folder;
    const std::unique_ptr<platform::LogFile> file =
        openDaysFile(today, programDir, logPath, &folder);
    if (!file)
        return Outcome::NotWritten;

    // Room is kept for the closing line, so the file ends within its bound. The closing line
    // is made only near the bound: far below it, any closing line fits.
    constexpr size_t kRoomForAnyBoundLine = 2048;
    // With LogMaxMB 10 the bound is 10,485,760 bytes.
    const uint64_t bound = uint64_t{maxMB} * 1024 * 1024;
    if (file->size() + line.size() + kRoomForAnyBoundLine <= bound) {
        file->append(line);
        return Outcome::Written;
    }
    const std::string boundLine = composeBoundLine(fieldText(record.Time), maxMB);
    if (file->size() + line.size() + boundLine.size() <= bound) {
        file->append(line);
        return Outcome::Written;
    }
    // A file that already ends in the tail holds its closing line, so later lines return OverBound
    // without writing anything. Warning lines end in ".\r\n" and never match it.
    if (!file->endsWith(kBoundLineTail)) {
        file->append(boundLine);
        noticeOnce(today, "The warning log " + folder + '/' + warningLogFileName(today) +
                              " has reached its bound of " + std::to_string(maxMB) +
                              " MB (LogMaxMB): no more lines are written to it today; every "
                              "event still goes to the system journal and the alert mail.");
    }
    return Outcome::OverBound;
}

std::unique_ptr<platform::LogFile> WarningLog::openDaysFile(const platform::SystemTime& today,
                                                            const std::string& programDir,
                                                            const std::string& logPath,
                                                            std::string* folder) {
    const std::string name = warningLogFileName(today);
    const std::string ownFolder = programDir + kLogFolderName;
    const platform::LogWriter& writer = writerFor(today);

    platform::LogOpening opening;
    *folder = ownFolder;
    bool useOwnFolder = logPath.empty();
    if (!useOwnFolder) {
        *folder = logPath;
        opening = platform::openLogFile(logPath, platform::LogFolderKind::Chosen, name, writer);
        // Only a refused folder falls back to WarnLog. Any other failure in the chosen folder
        // leaves the file null and is reported under LogPath.
        if (opening.failure == platform::LogOpening::Failure::Folder) {
            noticeOnce(today, "LogPath " + logPath + " is refused: " + opening.cause +
                                  ". The warning log is written to " + ownFolder + " instead.");
            *folder = ownFolder;
            useOwnFolder = true;
        }
    }
    if (useOwnFolder)
        opening = platform::openLogFile(ownFolder, platform::LogFolderKind::Own, name, writer);
    // A doubled separator, when LogPath ends in one, is harmless.
    if (!opening.file)
        noticeOnce(today, "The warning log " + *folder + '/' + name +
                              " cannot be written: " + opening.cause +
                              ". Every event still goes to the system journal and the alert "
                              "mail.");
    return std::move(opening.file);
}

// The writer is looked up at most once per local day. writerDay_ starts at {0, 0, 0}, which no
// calendar date has, so the first call always looks it up. The returned reference stays valid
// until the day changes.
const platform::LogWriter& WarningLog::writerFor(const platform::SystemTime& today) {
    const auto day =
        std::make_tuple(unsigned{today.year}, unsigned{today.month}, unsigned{today.day});
    if (day != writerDay_) {
        writerDay_ = day;
        writer_ = options_.logWriter ? options_.logWriter()
                                     : platform::lookupLogWriter(platform::logAccountName());
    }
    return writer_;
}

// The event log gets the text only when notices_.firstToday accepts this day and text, so a
// repeated cause is reported once per day.
void WarningLog::noticeOnce(const platform::SystemTime& today, const std::string& text) {
    if (notices_.firstToday(today, text))
        options_.eventLog(text);
}

void WarningLog::sendToJournal(const EventRecord& record, std::string_view line) {
    // Allowed events go to the journal at Info priority and denied ones at Warning.
    const bool allowed = record.Allowed != 0;
    const std::string tag = std::to_string(record.Tag);
    // Escaped as in the line: a collector that prints a field cannot be made to start a line.
    const std::string process = escapeLogText(fieldText(record.Process));
    const std::string path = escapeLogText(fieldText(record.Path));
    const platform::JournalField fields[] = {
        {"SYSLOG_IDENTIFIER", "corvantis"},
        {"CORVANTIS_OPERATION", allowed ? "allowed" : "denied"},
        {"CORVANTIS_PROCESS", process},
        {"CORVANTIS_PATH", path},
        {"CORVANTIS_TAG", tag},
    };
    // composeWarningLine always ends the line in CR LF, so removing two characters leaves the
    // journal message without a line break.
    line.remove_suffix(2);  // the CR LF
    options_.journal->send(
        allowed ? platform::JournalPriority::Info : platform::JournalPriority::Warning, line,
        fields);
}

}  // namespace engine
