// What the driver benchmarks share: a private mount namespace with a tmpfs of their own (the
// machine's file systems are never watched), vestrald or the floor listener started on that
// tmpfs, the placement of opener and listener (one CPU for both, or any), and the CPU time a
// listener spends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vestral.h"

namespace drvbench {

class Sandbox {
  public:
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    // Moves into a mount namespace of our own and mounts a tmpfs of `tmpfsSize` ("64m") there.
    // Needs root and fanotify: prints why and returns false otherwise.
    bool enter(const char* tmpfsSize);

    const std::string& root() const { return root_; }  // the tmpfs
    uint32_t driveMask() const { return 1u << driveBit_; }

  private:
    std::string work_;
    std::string root_;
    int driveBit_ = -1;
    bool mounted_ = false;
};

// Where the opener (this process) and the listener it starts next run.
enum class Placement {
    SameCpu,  // both on one CPU: each open costs the switches to the listener and back
    AnyCpu,   // wherever the scheduler puts them
};
const char* placementName(Placement placement);
// Applies `placement` to this process; listeners started afterwards inherit it.
void place(Placement placement);

// vestrald on the sandbox's tmpfs ($VESTRALD_UNDER_TEST runs another build instead), serving its
// devices; -1 when it did not come up.
pid_t startVestrald(const Sandbox& sandbox);
// The floor listener on the sandbox's tmpfs, once its mark is in place; -1 on failure.
pid_t startFloor(const Sandbox& sandbox, bool readlinks);
void stopListener(pid_t pid);
// CPU time the process has used so far, all its threads together.
double cpuSeconds(pid_t pid);

using Items = std::vector<std::pair<std::string, std::string>>;  // name, permitted programs

// The whole item table as it travels to the driver (at most 1000 items).
std::unique_ptr<ItemTable> itemTable(const Items& items);

// Configures vestrald as the engine would (drive mask, items, protection on, executable
// protection as asked), then lets go of the devices: a root process holding them is exempt, and
// the benchmark's opens are to be filtered.
bool configureVestrald(const Sandbox& sandbox, const Items& items,
                       bool executableProtection = true);
// Applies another item table.
bool applyItems(const Items& items);

// This program's executable file name as a permitted-program entry ("VESTRALD_BENCH:").
std::string selfAsPermitted();

}  // namespace drvbench
