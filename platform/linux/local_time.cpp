/*
 * Turns clock readings into local calendar fields and text. readLocalTime and localCalendarTime
 * both break seconds into local fields with localtime_r and copy them through fromTm.
 * localTimeOfDay formats the time of day with the locale that userTimeLocale makes on first use,
 * and tickCountMs reads the monotonic clock.
 */
#include "platform/local_time.h"

#include <locale.h>
#include <sys/time.h>
#include <time.h>

namespace platform {

namespace {

SystemTime fromTm(const struct tm& local) {
    SystemTime time;
    // tm counts years from 1900 and months from 0, so both are shifted to the calendar's
    // numbering.
    time.year = static_cast<uint16_t>(local.tm_year + 1900);
    time.month = static_cast<uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.day = static_cast<uint16_t>(local.tm_mday);
    time.hour = static_cast<uint16_t>(local.tm_hour);
    time.minute = static_cast<uint16_t>(local.tm_min);
    // tm_sec may reach 60 on a leap second; it is held at 59, so 60 becomes 59.
    time.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    return time;
}

// The user's time format, from the environment (LC_ALL, LC_TIME, LANG); the C locale when it
// names none that is installed. Made once, never freed.
locale_t userTimeLocale() {
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        return made ? made : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

}  // namespace

LocalTimeReading readLocalTime() {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local {};
    ::localtime_r(&seconds, &local);

    LocalTimeReading reading;
    reading.time = fromTm(local);
    // Whole milliseconds of the microseconds, 0 to 999: 999999 microseconds gives 999.
    reading.time.milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
    // tm_gmtoff is seconds east of UTC; the bias counts the other way, in minutes.
    reading.biasMinutes = static_cast<int32_t>(-local.tm_gmtoff / 60);
    return reading;
}

TimeOfDay localTimeOfDay(int64_t unixSeconds) {
    TimeOfDay result;
    time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm local {};
    if (!::localtime_r(&seconds, &local))
        return result;
    result.year = local.tm_year + 1900;
    char text[64];
    locale_t locale = userTimeLocale();
    // %X is the locale's own time form. strftime returns 0 when the text does not fit the 64
    // bytes, which leaves text empty. The plain strftime is used when no locale could be made.
    size_t length = locale ? ::strftime_l(text, sizeof(text), "%X", &local, locale)
                           : ::strftime(text, sizeof(text), "%X", &local);
    result.text.assign(text, length);
    return result;
}

SystemTime localCalendarTime(int64_t unixSeconds) {
    time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm local {};
    ::localtime_r(&seconds, &local);
    return fromTm(local);
}

uint32_t tickCountMs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The count is cut to 32 bits, so it wraps to 0 every 4294967296 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

}  // namespace platform
