// The three callback pointers a client sets: general (stored and handed back, never called),
// object event and warning event. The caller's thread writes them; the event capture thread
// loads each one before it calls it. All null until set; FM_Init clears them.
#pragma once

#include <atomic>

#include "vestral.h"

namespace engine {

class Callbacks {
  public:
    // Each setter stores the pointer and hands it back.
    void* setGeneral(void* function) {
        general_.store(function);
        return function;
    }
    FM_EventFunc setObjectEvent(FM_EventFunc function) {
        objectEvent_.store(function);
        return function;
    }
    FM_EventFunc setWarningEvent(FM_EventFunc function) {
        warningEvent_.store(function);
        return function;
    }

    void* general() const { return general_.load(); }
    FM_EventFunc objectEvent() const { return objectEvent_.load(); }
    FM_EventFunc warningEvent() const { return warningEvent_.load(); }

    void clear() {
        general_.store(nullptr);
        objectEvent_.store(nullptr);
        warningEvent_.store(nullptr);
    }

  private:
    std::atomic<void*> general_{nullptr};
    std::atomic<FM_EventFunc> objectEvent_{nullptr};
    std::atomic<FM_EventFunc> warningEvent_{nullptr};
};

}  // namespace engine
