// Messages that are said at most once per day: the warning log's trouble (a refused folder, a
// file that cannot be written, the day's bound) reaches the event log once per day and cause,
// however many events run into it. A day's memory holds a bounded number of texts, so a setting
// that changes on every line cannot grow it without end.
#pragma once

#include <set>
#include <string>
#include <tuple>

#include "platform/local_time.h"

namespace engine {

class DailyNotices {
  public:
    // True the first time `text` comes on the day of `now`, false afterwards (and for anything
    // beyond the day's bound).
    bool firstToday(const platform::SystemTime& now, const std::string& text) {
        const auto day =
            std::make_tuple(unsigned{now.year}, unsigned{now.month}, unsigned{now.day});
        if (day != day_) {
            day_ = day;
            said_.clear();
        }
        if (said_.size() >= kPerDay || said_.count(text) != 0)
            return false;
        said_.insert(text);
        return true;
    }

  private:
    static constexpr size_t kPerDay = 64;
    std::tuple<unsigned, unsigned, unsigned> day_{0, 0, 0};
    std::set<std::string> said_;
};

}  // namespace engine
