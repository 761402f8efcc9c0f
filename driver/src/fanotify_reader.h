// The thread that reads the fanotify groups' permission events (opens, and the truncates of
// protected files) and answers them. It owns that thread and a wake-up eventfd; it borrows the
// filter (descriptors, answers, cache), the driver (decisions) and the exempt-process list. It
// never writes a file and never waits for another thread's work: every open it does not hand to the
// driver is answered before it reads the next event.
#pragma once

#include <atomic>
#include <thread>

#include "exempt_processes.h"
#include "fanotify_filter.h"
#include "filter_driver.h"
#include "platform/unique_fd.h"

namespace vestrald {

class FanotifyReader {
  public:
    FanotifyReader(FanotifyFilter& filter, FilterDriver& driver, ExemptProcesses& exempt);
    ~FanotifyReader();

    bool start();
    void stop();  // joins the thread

    uint64_t overflows() const { return overflows_.load(); }

  private:
    void run();
    // Reads and handles one batch of `group`'s events; false when the group failed.
    bool readBatch(int group, char* buffer, size_t size, bool truncates);
    // `receivedAt`: when the batch holding the event was read (wall clock, seconds).
    void handle(int fd, pid_t tid, uint64_t mask, int64_t receivedAt);
    // A pre-access event of a file whose truncates are held: answered here, at once.
    void handleAccess(int fd, pid_t tid);

    FanotifyFilter& filter_;
    FilterDriver& driver_;
    ExemptProcesses& exempt_;
    platform::UniqueFd wake_;
    std::thread thread_;
    std::atomic<uint64_t> overflows_{0};
};

}  // namespace vestrald
