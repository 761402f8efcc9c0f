#include "panel/engine_switches.h"
#include "vestral.h"

namespace panel {

namespace {

class VestralEngineSwitches : public EngineSwitches {
  public:
    int setExeDfd(int on) override { return FM_SetExeDfd(on); }
    // The flag lies in the engine's shared section: the service's next question sees it.
    int hidePopup(int hide) override { return FM_HidePopup(hide ? 1 : 0); }
};

}  // namespace

std::unique_ptr<EngineSwitches> vestralEngineSwitches() {
    return std::make_unique<VestralEngineSwitches>();
}

}  // namespace panel
