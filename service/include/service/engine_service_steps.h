// The service's steps carried out by the engine library, the configuration file and the system
// event log (source "CorvantisSvc").
#pragma once

#include "service/config_loader.h"
#include "service/service_steps.h"

namespace service {

class EngineServiceSteps : public ServiceSteps {
  public:
    void loadSettings() override;
    bool loadConfig(std::string_view section) override;
    bool saveItems() override;
    void hidePopup(bool hidden) override;
    void setFilter() override;
    bool startMonitor() override;
    bool setControl(bool on) override;
    void setExeDfd(bool on) override;
    void clearItems() override;
    void beginControl() override;
    void endControl() override;
    void writeEvent(platform::EventType type, std::string_view text) override;
    void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace service
