/*
 * Turns a walked entry into an EventRecord. The time stamp becomes local time text that is kept
 * across calls, the four entry fields are decoded and classified, and every field of the record is
 * overwritten.
 */
#include "event_parser.h"

#include <cstring>

#include "platform/event_entry_field.h"

namespace engine {

int64_t fileTimeToUnixSeconds(uint64_t fileTime) {
    constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    // For example, a FILETIME of 116444736000000000 gives 0. Parts of a second are dropped by the
    // integer division.
    return static_cast<int64_t>(fileTime / 10'000'000) - kSecondsFrom1601To1970;
}

EventParser::EventParser(TimeOfDaySource timeOfDay) : timeOfDay_(std::move(timeOfDay)) {}

EventClass EventParser::parse(const EventEntryView& entry, EventRecord& record) {
    platform::TimeOfDay local = timeOfDay_(fileTimeToUnixSeconds(entry.fileTime));
    if (local.year >= 1998 && local.year <= 2100) {
        timeText_ = std::move(local.text);
        // The stored text is limited to 63 bytes before copyField cuts it again to the Time field.
        if (timeText_.size() > kTimeTextMax)
            timeText_.resize(kTimeTextMax);
    }

    // The driver escapes a TAB and a backslash inside a field; the record gets the name's bytes.
    const std::string process = platform::decodeEntryField(entry.fields[0]);
    const std::string operation = platform::decodeEntryField(entry.fields[1]);
    const std::string path = platform::decodeEntryField(entry.fields[2]);
    const std::string result = platform::decodeEntryField(entry.fields[3]);
    std::string_view itemName, itemPrograms;
    const EventClass eventClass = classifyEvent(path, process, itemName, itemPrograms);

    record.Tag = entry.tag;
    record.Operation = operationKind(operation);
    // Reserved bytes are zeroed too, because the capture thread passes the same scratch record for
    // every event. Its whole bytes reach the slots and sameLogRecord's comparisons.
    record.Reserved1 = 0;
    record.Allowed = allowedFromResult(result);
    copyField(record.Time, timeText_);
    copyField(record.Process, process);
    copyField(record.Path, path);
    copyField(record.ItemName, itemName);
    copyField(record.ItemPrograms, itemPrograms);
    std::memset(record.Reserved2, 0, sizeof(record.Reserved2));
    return eventClass;
}

}  // namespace engine
