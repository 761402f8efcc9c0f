// The thread that reads the directory events of the notification group and hands each name
// change to the driver (index and cache). Owns that thread and a wake-up eventfd; borrows the
// filter (the group's descriptor, file handles to folders) and the driver. Kept apart from the
// permission reader: a walk of a folder that moved under an item may take a while, and no
// opener may wait for it.
#pragma once

#include <thread>

#include "directory_events.h"
#include "fanotify_filter.h"
#include "filter_driver.h"
#include "platform/unique_fd.h"

namespace vestrald {

class DirectoryWatcher {
  public:
    DirectoryWatcher(FanotifyFilter& filter, FilterDriver& driver);
    ~DirectoryWatcher();

    bool start();  // true also when the kernel offers no directory events (nothing to read)
    void stop();   // joins the thread

  private:
    void run();
    void handle(const DirectoryEvent& event);
    // A file's attributes changed: one that is a program now is reported to the driver.
    void attributesChanged(const DirectoryEvent& event);
    // The path of a named entry's folder, joined with the name; "" when it cannot be told.
    std::string pathOf(const FolderName& entry, platform::UniqueFd* keepFolder);

    FanotifyFilter& filter_;
    FilterDriver& driver_;
    platform::UniqueFd wake_;
    std::thread thread_;
};

}  // namespace vestrald
