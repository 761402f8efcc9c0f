// The two engine switches the control panel sets: executable protection and the pop-ups-hidden
// flag. The real implementation calls libvestral.so; tests pass a recording fake.
#pragma once

#include <memory>

namespace panel {

class EngineSwitches {
  public:
    virtual ~EngineSwitches() = default;
    // FM_SetExeDfd: 1 on, 0 off. Returns the engine's result (1 when the driver took it).
    virtual int setExeDfd(int on) = 0;
    // FM_HidePopup: 1 denies every question at once, 0 asks the user.
    virtual int hidePopup(int hide) = 0;
};

// The engine library of this process.
std::unique_ptr<EngineSwitches> vestralEngineSwitches();

}  // namespace panel
