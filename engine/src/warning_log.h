// The daily warning log: one line per warning, appended to "CVLOG-<local date>.txt" in the
// LogPath folder, or in WarnLog in the program directory when LogPath is empty or refused. Every
// line also goes to the system journal and is offered to the alert mail, whether or not the file
// took it. The path is worked out anew for every line (the configuration is read each time, a
// new file begins at local midnight) and the file is opened and closed for every line.
//
// The file is written with the file-system identity of the system's own log account, so a
// LogPath the account may not write is refused (said once a day in the event log) and the line
// goes to WarnLog, which belongs to that account. A file that cannot be written (a folder or a
// link planted at its name) and the day's size bound (LogMaxMB) are said in the event log once
// per day and cause; the journal and the mail keep every event.
//
// Runs on the event capture thread; the mail hand-over after it must stay on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "daily_notices.h"
#include "escaped_text.h"
#include "platform/journal.h"
#include "platform/local_time.h"
#include "platform/log_file.h"
#include "vestral.h"

namespace engine {

// "<Time>, Operation allowed:|Operation denied: Process <Process> tried to access file <Path>.",
// CR LF, with each text escaped. The line goes into the file exactly so, the same bytes as into
// the mail: every line of the file ends in CR LF (no text-mode translation adds a second CR).
std::string composeWarningLine(const EventRecord& record);

// The line that closes a day's file once it reached its bound of `maxMB` MB; it ends in
// kBoundLineTail, which no warning line can end in (those end in ".\r\n").
std::string composeBoundLine(std::string_view time, unsigned maxMB);
inline constexpr std::string_view kBoundLineTail =
    "every event still goes to the system journal\r\n";

// LogMaxMB of section [Advanced]: whole megabytes from 1 to kMaxLogMaxMB; missing, empty or
// anything else means kDefaultLogMaxMB.
inline constexpr unsigned kDefaultLogMaxMB = 10;
inline constexpr unsigned kMaxLogMaxMB = 1000000;
unsigned parseLogMaxMB(std::string_view value);

// "CVLOG-YYYY-MM-DD.txt" of a local date.
std::string warningLogFileName(const platform::SystemTime& localDate);

// The system's own programs, whose warnings are neither logged nor mailed: compared as whole
// names without regard to case.
bool isExcludedProcess(std::string_view process);

class WarningLog {
  public:
    struct Options {
        // The local time now: names the day's file. Null: the system's clock.
        std::function<platform::SystemTime()> localNow;
        // The program directory, ending in '/'. Null: platform::programDirectory.
        std::function<std::string()> programDirectory;
        // Alert mail: LoadMailSettings, then QueueWarningMail with the line when it said yes.
        // Null: the engine's mailer.
        std::function<bool()> loadMailSettings;
        std::function<void(const char* line)> queueWarningMail;
        // Null where no journal runs. Default: platform::systemJournal().
        std::shared_ptr<platform::JournalSink> journal;
        bool useSystemJournal = true;
        // Who writes the file. Null: the log account ($CORVANTIS_LOG_ACCOUNT, else
        // "corvantis-log"), looked up once a day.
        std::function<platform::LogWriter()> logWriter;
        // A warning for the event log. Null: the system event log, source "CorvantisSvc".
        std::function<void(std::string_view text)> eventLog;
    };

    enum class Outcome {
        Excluded,    // one of the system's own programs: nowhere
        NotWritten,  // not in the file (see the event log); journal and mail have it
        OverBound,   // not in the file, which reached the day's bound; journal and mail have it
        Written,     // in the file, the journal and the mail
    };

    WarningLog();
    explicit WarningLog(Options options);

    // WriteWarningLog. Nothing of it stops the caller: a line the file cannot take is said in
    // the event log (once a day and cause) and still goes to the journal and the mail.
    Outcome write(const EventRecord& record);

  private:
    // The line into the day's file: LogPath as the configuration holds it now, else WarnLog.
    Outcome writeToFile(const EventRecord& record, const std::string& line);
    // The day's file in LogPath (empty: none) or WarnLog, opened for the line, or null (said in
    // the event log); *folder gets the folder it is in.
    std::unique_ptr<platform::LogFile> openDaysFile(const platform::SystemTime& today,
                                                    const std::string& programDir,
                                                    const std::string& logPath,
                                                    std::string* folder);
    const platform::LogWriter& writerFor(const platform::SystemTime& today);
    void noticeOnce(const platform::SystemTime& today, const std::string& text);
    void sendToJournal(const EventRecord& record, std::string_view line);

    Options options_;
    DailyNotices notices_;
    platform::LogWriter writer_;
    std::tuple<unsigned, unsigned, unsigned> writerDay_{0, 0, 0};
};

}  // namespace engine
