// The engine's two flags. Each is one word, written by the caller's thread and read without a
// lock by the engine's threads.
#pragma once

#include <atomic>

namespace engine {

class Switches {
  public:
    // Set while protection is on (FM_SetControl); events have an effect only then.
    bool protectionActive() const { return protectionActive_.load(); }
    void setProtectionActive(bool on) { protectionActive_.store(on); }

    // Whether FM_Init found the supported system family; the error box's hint depends on it.
    bool ntFamily() const { return ntFamily_.load(); }
    void setNtFamily(bool nt) { ntFamily_.store(nt); }

  private:
    std::atomic<bool> protectionActive_{false};
    std::atomic<bool> ntFamily_{false};
};

}  // namespace engine
