// The engine's copy of the filter block (FM_SetFilter) and its lock. The lock is held from
// storing a block until it has been sent, so the driver gets blocks in the order they were stored.
#pragma once

#include <mutex>

#include "vestral.h"

namespace engine {

class FilterBlock {
  public:
    // Runs `use` on the block under the lock; what `use` returns.
    template <typename Use>
    decltype(auto) update(Use&& use) {
        std::lock_guard lock(mutex_);
        return use(block_);
    }

    MonitorFilter current() const {
        std::lock_guard lock(mutex_);
        return block_;
    }

  private:
    mutable std::mutex mutex_;
    MonitorFilter block_{};
};

}  // namespace engine
