#include "panel/engine_switches.h"
#include "vestral.h"

namespace panel {

namespace {

class VestralEngineSwitches : public EngineSwitches {
  public:
    int setExeDfd(int on) override { return FM_SetExeDfd(on); }
    // The shared section's flag is not exported by the engine yet; the panel's choice reaches
    // the engine when the service next starts (it reads "DataAlert").
    int hidePopup(int) override { return 0; }
};

}  // namespace

std::unique_ptr<EngineSwitches> vestralEngineSwitches() {
    return std::make_unique<VestralEngineSwitches>();
}

}  // namespace panel
