// The daily warning log: one line per warning, appended to "CVLOG-<local date>.txt" in the
// LogPath folder, or in WarnLog in the program directory when LogPath is empty; each line that
// reaches the file also goes to the system journal and is offered to the alert mail. The path is
// worked out anew for every line (the configuration is read each time, a new file begins at local
// midnight) and the file is opened and closed for every line.
//
// Runs on the event capture thread; the mail hand-over after it must stay on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "escaped_text.h"
#include "platform/journal.h"
#include "platform/local_time.h"
#include "vestral.h"

namespace engine {

// "<Time>, Operation allowed:|Operation denied: Process <Process> tried to access file <Path>.",
// CR LF, with each text escaped. The line goes into the file exactly so, the same bytes as into
// the mail: every line of the file ends in CR LF (no text-mode translation adds a second CR).
std::string composeWarningLine(const EventRecord& record);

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
    };

    enum class Outcome { Excluded, NotOpened, Written };

    WarningLog();
    explicit WarningLog(Options options);

    // WriteWarningLog. Nothing of it stops the caller: failures are dropped silently.
    Outcome write(const EventRecord& record);

  private:
    struct Folder {
        std::string path;  // ending in '/'
        bool isWarnLog;    // WarnLog in the program directory, made when missing
    };
    // The folder the line goes to: LogPath as the configuration holds it now, else WarnLog.
    Folder logFolder() const;
    void sendToJournal(const EventRecord& record, std::string_view line);

    Options options_;
};

}  // namespace engine
