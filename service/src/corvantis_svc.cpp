/*
 * Runs the protection service's start and stop on top of ServiceSteps. The start reads the
 * settings and, only when DataProtect is set, loads the protection section (retrying once),
 * configures the popup and filter, and starts the monitor and then control. A failed monitor or
 * control start logs the error and undoes the steps. The stop undoes the steps only when the start
 * succeeded and DataProtect is set.
 */
#include "service/corvantis_svc.h"

#include "service/dsd_config.h"

namespace service {

namespace {
constexpr std::chrono::milliseconds kLoadRetryDelay{5000};
constexpr std::string_view kProtectionSection = "protection";
}  // namespace

void TCorvantisSvc::ServiceStart(bool& started) {
    steps_.loadSettings();
    if (DSDConfig.DataProtect) {
        // When both loads fail the start ends without cleanUpFailedStart(); running_ stays false,
        // so a later stop only logs.
        if (!steps_.loadConfig(kProtectionSection)) {
            // The driver may not be ready yet at system start: one more try.
            steps_.sleep(kLoadRetryDelay);
            if (!steps_.loadConfig(kProtectionSection)) {
                steps_.writeEvent(platform::EventType::Error, kLoadConfigErrorText);
                started = false;
                return;
            }
        }
        // Popups are hidden when DataAlert is false.
        steps_.hidePopup(!DSDConfig.DataAlert);
        steps_.setFilter();
        if (!steps_.startMonitor()) {
            steps_.writeEvent(platform::EventType::Error, kStartMonitorErrorText);
            cleanUpFailedStart();
            started = false;
            return;
        }
        if (!steps_.setControl(true)) {
            steps_.writeEvent(platform::EventType::Error, kBeginProtectionErrorText);
            cleanUpFailedStart();
            started = false;
            return;
        }
        steps_.setExeDfd(DSDConfig.TjDfd);
        steps_.beginControl();
    }
    // Also reached with DataProtect off, where the service counts as running without touching the
    // engine.
    running_ = true;
    started = true;
    steps_.writeEvent(platform::EventType::Information, kStartedText);
}

void TCorvantisSvc::ServiceStop(bool& stopped) {
    // A stop after a failed start skips the engine and only writes the stopped message.
    if (running_) {
        if (DSDConfig.DataProtect) {
            steps_.saveItems();
            steps_.endControl();
            steps_.setExeDfd(false);
            steps_.setControl(false);
            steps_.clearItems();
        }
        running_ = false;
    }
    steps_.writeEvent(platform::EventType::Information, kStoppedText);
    stopped = true;
}

void TCorvantisSvc::cleanUpFailedStart() {
    steps_.saveItems();
    steps_.endControl();
    steps_.setControl(false);
    steps_.setExeDfd(false);
    steps_.clearItems();
}

}  // namespace service
