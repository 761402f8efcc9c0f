// Turns the walked entries of event reads into EventRecords. Keeps the current time text from one
// event to the next: an entry whose local year lies outside 1998 to 2100 keeps the previous
// event's text (the first event of a process then has an empty one). Used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "event_fields.h"
#include "event_walker.h"
#include "platform/local_time.h"
#include "vestral.h"

namespace engine {

// Seconds since 1970 (UTC) of a FILETIME (100-ns intervals since 1601-01-01 UTC).
int64_t fileTimeToUnixSeconds(uint64_t fileTime);

inline constexpr size_t kTimeTextMax = 63;  // characters of the time text

class EventParser {
  public:
    using TimeOfDaySource = std::function<platform::TimeOfDay(int64_t unixSeconds)>;

    explicit EventParser(TimeOfDaySource timeOfDay = platform::localTimeOfDay);

    // Fills every field of `record` from the entry (texts decoded as the driver escaped them,
    // then cut to their fields) and returns the event's class.
    EventClass parse(const EventEntryView& entry, EventRecord& record);

    const std::string& timeText() const { return timeText_; }

  private:
    TimeOfDaySource timeOfDay_;
    std::string timeText_;
};

}  // namespace engine
