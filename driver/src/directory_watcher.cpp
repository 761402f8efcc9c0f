/*
 * Runs a thread that reads the filter's directory-event descriptor and passes each event to
 * FilterDriver. A mode change that makes a regular file executable becomes madeExecutable, and a
 * creation, deletion or rename becomes pathChanged. Folders are reopened from their file handles
 * through FanotifyFilter and named by their descriptor paths. An eventfd in wake_ ends the thread
 * on stop, which the destructor also calls.
 */
#include "directory_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "file_probe.h"
#include "process_info.h"

namespace vestrald {

namespace {

void closeDescriptor(int fd) {
    ::close(fd);
}

}  // namespace

DirectoryWatcher::DirectoryWatcher(FanotifyFilter& filter, FilterDriver& driver)
    : filter_(filter), driver_(driver) {}

DirectoryWatcher::~DirectoryWatcher() {
    stop();
}

bool DirectoryWatcher::start() {
    // Without a directory-event descriptor there is nothing to watch, so start succeeds without
    // starting a thread.
    if (filter_.directoryEventsFd() < 0)
        return true;
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_)
        return false;
    // wake_ exists before the thread starts, since run polls it from its first pass.
    thread_ = std::thread([this] { run(); });
    return true;
}

void DirectoryWatcher::stop() {
    // With no thread, or after an earlier stop, this does nothing.
    if (!thread_.joinable())
        return;
    uint64_t one = 1;
    // Adding 1 makes the eventfd readable, so poll returns with fds[1] set.
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof(one));
    thread_.join();
}

void DirectoryWatcher::run() {
    alignas(fanotify_event_metadata) uint8_t buffer[64 * 1024];
    pollfd fds[2] = {{filter_.directoryEventsFd(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake is checked first, so the thread stops even while events are pending.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        ssize_t n = ::read(fds[0].fd, buffer, sizeof(buffer));
        // A failed or empty read is simply retried after the next poll.
        if (n <= 0)
            continue;
        for (const DirectoryEvent& event :
             parseDirectoryEvents(buffer, static_cast<size_t>(n), closeDescriptor)) {
            try {
                handle(event);
            } catch (...) {
                // A change that failed half-way may have left passes on what moved: start
                // afresh, as when the kernel drops events.
                try {
                    // Any exception from handle resets the driver as if events had been lost; an
                    // exception from that reset is swallowed so the thread keeps running.
                    driver_.directoryEventsLost();
                } catch (...) {
                }
            }
        }
    }
}

std::string DirectoryWatcher::pathOf(const FolderName& entry, platform::UniqueFd* keepFolder) {
    // Returns an empty string and leaves keepFolder unset if the handle cannot be opened or the
    // path is unusable; otherwise the folder path and name are joined, so "/" and "x" give "/x"
    // and "/home" and "x" give "/home/x".
    platform::UniqueFd folder = filter_.openFolder(entry.fsid, entry.handleType, entry.handle);
    if (!folder)
        return {};
    std::string path = pathOfDescriptor(folder.get());
    constexpr std::string_view kDeleted = " (deleted)";
    // A folder that is gone, or one outside every path of ours (another namespace's mount).
    if (path.empty() || path.front() != '/' || path.ends_with(kDeleted))
        return {};
    if (keepFolder)
        *keepFolder = std::move(folder);
    if (entry.name.empty())
        return path;
    return path == "/" ? path + entry.name : path + "/" + entry.name;
}

void DirectoryWatcher::attributesChanged(const DirectoryEvent& event) {
    // Only while executable protection is on.
    if (!driver_.executableProtectionOn())
        return;
    const FolderName& entry = event.names.front();
    platform::UniqueFd folder;
    std::string path = pathOf(entry, &folder);
    if (!folder || entry.name.empty())
        return;
    auto facts = factsOfName(folder.get(), entry.name.c_str());
    // Only regular files with some execute bit are reported. For example, 0644 & 0111 is 0 and is
    // skipped, while 0744 is reported.
    if (!facts || !facts->regular || !(facts->mode & 0111))
        return;
    ModeChange change;
    change.path = path.empty() ? entry.name : path;
    // The folder descriptor is only borrowed: it closes when this method returns, right after
    // madeExecutable.
    change.folderFd = folder.get();
    change.name = entry.name;
    change.key = facts->key;
    // A pid of 0 or less gives an empty program path.
    change.program = event.pid > 0 ? programPathOf(event.pid) : std::string();
    driver_.madeExecutable(change);
}

void DirectoryWatcher::handle(const DirectoryEvent& event) {
    if (event.overflow) {
        driver_.directoryEventsLost();
        return;
    }
    // Mode changes on non-directories are handled first; an event that carries nothing but
    // FAN_ATTRIB stops there.
    if ((event.mask & FAN_ATTRIB) && !(event.mask & FAN_ONDIR) && !event.names.empty()) {
        attributesChanged(event);
        if (!(event.mask & (FAN_CREATE | FAN_DELETE | FAN_RENAME)))
            return;
    }
    const FolderName* gone = nullptr;
    const FolderName* appeared = nullptr;
    // A rename takes precedence over a create, and a create over a delete; only the first record
    // of each list is used.
    if ((event.mask & FAN_RENAME) && !event.oldNames.empty() && !event.newNames.empty()) {
        gone = &event.oldNames.front();
        appeared = &event.newNames.front();
    } else if ((event.mask & FAN_CREATE) && !event.names.empty()) {
        appeared = &event.names.front();
    } else if ((event.mask & FAN_DELETE) && !event.names.empty()) {
        gone = &event.names.front();
    } else {
        return;
    }
    PathChange change;
    change.directory = (event.mask & FAN_ONDIR) != 0;
    // Paths are resolved only while the index is active. Otherwise only the destination folder is
    // opened by handle, so pathChanged still gets its descriptor and the new name.
    bool paths = driver_.indexActive();
    platform::UniqueFd folder;
    if (gone && paths)
        change.from = pathOf(*gone, nullptr);
    if (appeared) {
        change.toName = appeared->name;
        if (paths) {
            change.to = pathOf(*appeared, &folder);
        } else {
            folder = filter_.openFolder(appeared->fsid, appeared->handleType, appeared->handle);
        }
        // Borrowed: the folder closes when handle returns, after pathChanged.
        change.toFolderFd = folder.get();
    }
    driver_.pathChanged(change);
}

}  // namespace vestrald
