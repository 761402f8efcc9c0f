// The protection service: its start handler brings up the engine, loads the protected items and
// switches protection on; its stop handler writes the driver's items back and switches it off.
// Both run one after the other on the service framework's thread.
#pragma once

#include "service/service_steps.h"

namespace service {

// The texts the service writes to the event log.
inline constexpr char kStartedText[] = "Corvantis protection service started.";
inline constexpr char kStoppedText[] = "Corvantis protection service stopped.";
inline constexpr char kLoadConfigErrorText[] = "Corvantis loadConfig error!";
inline constexpr char kStartMonitorErrorText[] =
    "Sorry ! There is something wrong to Start monitor!";
inline constexpr char kBeginProtectionErrorText[] =
    "Sorry ! There is something wrong to begin protection!";

class TCorvantisSvc {
  public:
    explicit TCorvantisSvc(ServiceSteps& steps) : steps_(steps) {}

    // Sets `started`: true when the service runs, false when its start failed (the framework
    // then reports the failure and the service ends).
    void ServiceStart(bool& started);
    // Sets `stopped` (always true).
    void ServiceStop(bool& stopped);

    bool running() const { return running_; }

  private:
    // After a failed start: write-back, question channel closed, protection off, executable
    // protection off, items cleared; no result is checked.
    void cleanUpFailedStart();

    ServiceSteps& steps_;
    bool running_ = false;
};

}  // namespace service
