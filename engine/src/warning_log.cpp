#include "warning_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "alert/alert_mail.h"
#include "config/config_file.h"
#include "config/profile_file.h"
#include "platform/ascii_text.h"
#include "platform/log_file.h"
#include "platform/program_dir.h"

namespace engine {
namespace {

constexpr size_t kLogPathMax = 255;
constexpr char kLogFolderName[] = "WarnLog";

// The system's program names (service, panel, dialog), as they appear on each platform.
constexpr std::string_view kExcludedProcesses[] = {"cvsvc.exe", "corvan~1.exe", "corvantis.exe",
                                                   "cvsvc",     "corvantis",    "cvprompt"};

std::string_view fieldText(const char* field, size_t width) {
    return std::string_view(field, ::strnlen(field, width));
}

template <size_t Width>
std::string_view fieldText(const char (&field)[Width]) {
    return fieldText(field, Width);
}

std::string trimTrailingSpace(std::string text) {
    while (!text.empty() && std::strchr(" \t\r\n\v\f", text.back()))
        text.pop_back();
    return text;
}

platform::SystemTime systemLocalNow() {
    return platform::localCalendarTime(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

std::string composeWarningLine(const EventRecord& record) {
    std::string line = escapeLogText(fieldText(record.Time));
    line += record.Allowed != 0 ? ", Operation allowed: Process " : ", Operation denied: Process ";
    line += escapeLogText(fieldText(record.Process));
    line += " tried to access file ";
    line += escapeLogText(fieldText(record.Path));
    line += ".\r\n";
    return line;
}

std::string warningLogFileName(const platform::SystemTime& localDate) {
    char name[48];
    std::snprintf(name, sizeof(name), "CVLOG-%04u-%02u-%02u.txt", unsigned{localDate.year},
                  unsigned{localDate.month}, unsigned{localDate.day});
    return name;
}

bool isExcludedProcess(std::string_view process) {
    for (std::string_view excluded : kExcludedProcesses) {
        if (platform::equalsIgnoringCase(process, excluded))
            return true;
    }
    return false;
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
}

WarningLog::Folder WarningLog::logFolder() const {
    const std::string programDir = options_.programDirectory();
    std::string logPath = trimTrailingSpace(
        config::readProfileString(programDir + config::kConfigFileName, config::kAdvancedSection,
                                  "LogPath", "", kLogPathMax));
    if (!logPath.empty())
        return {logPath + '/',
                false};  // a doubled separator, when LogPath ends in one, is harmless
    return {programDir + kLogFolderName + '/', true};
}

WarningLog::Outcome WarningLog::write(const EventRecord& record) {
    const Folder folder = logFolder();
    const std::string file = folder.path + warningLogFileName(options_.localNow());

    if (isExcludedProcess(fieldText(record.Process)))
        return Outcome::Excluded;

    const std::string line = composeWarningLine(record);
    bool opened = platform::appendToLogFile(file, line);
    if (!opened && folder.isWarnLog) {
        // WarnLog is made when it is missing; looking for it only when the open fails spares a
        // system call on every line.
        platform::createLogFolder(folder.path);
        opened = platform::appendToLogFile(file, line);
    }
    if (!opened)
        return Outcome::NotOpened;  // no line, so no mail either
    if (options_.journal)
        sendToJournal(record, line);
    if (options_.loadMailSettings())
        options_.queueWarningMail(line.c_str());
    return Outcome::Written;
}

void WarningLog::sendToJournal(const EventRecord& record, std::string_view line) {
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
    line.remove_suffix(2);  // the CR LF
    options_.journal->send(
        allowed ? platform::JournalPriority::Info : platform::JournalPriority::Warning, line,
        fields);
}

}  // namespace engine
