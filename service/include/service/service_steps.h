// What the start and stop handlers of the protection service call: the settings, the loading of
// the configuration into the engine and the engine's switches, and the event log. The program
// uses EngineServiceSteps (the engine library); tests pass a recorder to check the order.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/event_log.h"

namespace service {

class ServiceSteps {
  public:
    virtual ~ServiceSteps() = default;

    virtual void loadSettings() = 0;                        // fills DSDConfig
    virtual bool loadConfig(std::string_view section) = 0;  // true when the engine holds the items
    virtual bool saveItems() = 0;                           // the table write-back
    virtual void hidePopup(bool hidden) = 0;                // FM_HidePopup
    virtual void setFilter() = 0;                           // FM_SetFilter("*", "", "*", "", 1, 1)
    virtual bool startMonitor() = 0;                        // FM_StartMonitor(1)
    virtual bool setControl(bool on) = 0;                   // FM_SetControl
    virtual void setExeDfd(bool on) = 0;                    // FM_SetExeDfd
    virtual void clearItems() = 0;                          // FM_ClearItems
    virtual void beginControl() = 0;                        // FM_RTBeginControl
    virtual void endControl() = 0;                          // FM_RTEndControl
    virtual void writeEvent(platform::EventType type, std::string_view text) = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace service
