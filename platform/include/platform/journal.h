// The system journal, for hosts whose logs are collected centrally: one structured entry per
// call. Where no journal runs there is no sink at all, so callers skip the work.
#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace platform {

enum class JournalPriority { Warning, Info };

// One NAME=value field; names are upper-case letters, digits and '_'.
struct JournalField {
    std::string_view name;
    std::string_view value;
};

class JournalSink {
  public:
    virtual ~JournalSink() = default;
    // Sends MESSAGE, PRIORITY and the fields as one entry. Failures are not reported.
    virtual void send(JournalPriority priority, std::string_view message,
                      std::span<const JournalField> fields) = 0;
};

// The system journal when its socket (/run/systemd/journal/socket) exists, looked at once per
// process; null where no journal runs.
std::shared_ptr<JournalSink> systemJournal();

}  // namespace platform
