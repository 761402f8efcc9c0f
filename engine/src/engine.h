// The engine of one process: every part that the FM_ functions work on, owned in one place. The
// library makes one Engine for its process behind the exported functions (engine/exports.cpp);
// tests make their own, each with its own outside world (device folder, program directory,
// service manager, sleeps).
//
// Owns: the monitor and request handles (devices), the item table with the item handle and the
// lock that keeps the two together (items), the protection-active and system-family flags
// (switches), the three callback pointers (callbacks) and the filter block with its lock
// (filter), and the event capture thread (capture). The caller's thread changes them through the
// operations of engine_api.h; the engine's own threads read the switches and callbacks and borrow
// the handles. It does not own the cross-process shared section, which belongs to every engine of
// every process.
#pragma once

#include <string>

#include "callbacks.h"
#include "devices.h"
#include "engine_environment.h"
#include "event_capture.h"
#include "filter_block.h"
#include "item_store.h"
#include "switches.h"

namespace engine {

class Engine {
  public:
    explicit Engine(Environment environment);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Environment& environment() const { return environment_; }
    // The program directory, ending in '/': the one the environment names, else the running
    // program's own (asked for at each call).
    std::string programDirectory() const;

    Devices& devices() { return devices_; }
    ItemStore& items() { return items_; }
    Switches& switches() { return switches_; }
    Callbacks& callbacks() { return callbacks_; }
    FilterBlock& filter() { return filter_; }
    EventCapture& capture() { return capture_; }

  private:
    const Environment environment_;
    Devices devices_;
    ItemStore items_;
    Switches switches_;
    Callbacks callbacks_;
    FilterBlock filter_;
    // The engine's threads (event capture, access requests) belong after the parts they use:
    // members are destroyed in reverse order, so each thread is stopped and joined before the
    // handles, table and flags it borrows go away.
    EventCapture capture_;
};

}  // namespace engine
