#include "service/engine_service_steps.h"

#include <thread>

#include "service/config_loader.h"
#include "service/dsd_config.h"
#include "service/service_name.h"
#include "vestral.h"

namespace service {

void EngineServiceSteps::loadSettings() {
    service::loadSettings();
}

bool EngineServiceSteps::loadConfig(std::string_view section) {
    return service::loadConfig(section);
}

bool EngineServiceSteps::saveItems() {
    // Nothing of the driver's is left to write: the engine merged every "always allow" answer
    // into the file right after it (those still due run when control ends), against what the file
    // held then. Writing the table here would bring back a program removed from the file since,
    // such as one the control panel removed before it restarted the service.
    return true;
}

void EngineServiceSteps::hidePopup(bool hidden) {
    FM_HidePopup(hidden ? 1 : 0);
}

void EngineServiceSteps::setFilter() {
    FM_SetFilter("*", "", "*", "", 1, 1);
}

bool EngineServiceSteps::startMonitor() {
    return FM_StartMonitor(1) != 0;
}

bool EngineServiceSteps::setControl(bool on) {
    return FM_SetControl(on ? 1 : 0) != 0;
}

void EngineServiceSteps::setExeDfd(bool on) {
    FM_SetExeDfd(on ? 1 : 0);
}

void EngineServiceSteps::clearItems() {
    FM_ClearItems();
}

void EngineServiceSteps::beginControl() {
    FM_RTBeginControl();
}

void EngineServiceSteps::endControl() {
    FM_RTEndControl();
}

void EngineServiceSteps::writeEvent(platform::EventType type, std::string_view text) {
    platform::writeEventLog(type, kServiceName, text);
}

void EngineServiceSteps::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace service
