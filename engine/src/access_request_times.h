// The times of the access-request thread, gathered so that tests can shorten them.
#pragma once

#include <chrono>

namespace engine {

struct AccessRequestTimes {
    std::chrono::milliseconds questionWait{10000};  // one wait for the question event
    std::chrono::milliseconds followUpDelay{200};   // reply to follow-up (once-decisions)
    std::chrono::milliseconds writeBackDelay{300};  // reply to write-back (AllowAlways)
};

}  // namespace engine
