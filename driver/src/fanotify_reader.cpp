#include "fanotify_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "file_facts.h"
#include "file_probe.h"
#include "process_info.h"

namespace vestrald {

FanotifyReader::FanotifyReader(FanotifyFilter& filter, FilterDriver& driver,
                               ExemptProcesses& exempt)
    : filter_(filter), driver_(driver), exempt_(exempt) {}

FanotifyReader::~FanotifyReader() {
    stop();
}

bool FanotifyReader::start() {
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_)
        return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void FanotifyReader::stop() {
    if (!thread_.joinable())
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof(one));
    thread_.join();
}

void FanotifyReader::run() {
    alignas(fanotify_event_metadata) char buffer[64 * 1024];
    // A negative descriptor (no truncate group) is skipped by poll.
    pollfd fds[3] = {
        {filter_.fd(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {filter_.truncatesFd(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if ((fds[0].revents & POLLIN) && !readBatch(filter_.fd(), buffer, sizeof(buffer), false))
            return;
        if ((fds[2].revents & POLLIN) &&
            !readBatch(filter_.truncatesFd(), buffer, sizeof(buffer), true))
            return;
    }
}

bool FanotifyReader::readBatch(int group, char* buffer, size_t size, bool truncates) {
    ssize_t n = ::read(group, buffer, size);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    // The time the opens were held is judged from here: an event may wait long in this
    // batch behind others (or behind a lock), while its file's birth was just before it.
    const int64_t receivedAt = ::time(nullptr);
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
        if (event->mask & FAN_Q_OVERFLOW) {
            driver_.noteOverflow(++overflows_);
            continue;
        }
        if (event->fd < 0)
            continue;
        if (event->vers != FANOTIFY_METADATA_VERSION) {
            if (truncates)
                filter_.answerTruncate(event->fd, true);
            else
                filter_.answer(event->fd, true);
            ::close(event->fd);
            continue;
        }
        if (truncates)
            handleAccess(event->fd, event->pid);
        else
            handle(event->fd, event->pid, event->mask, receivedAt);
    }
    return true;
}

void FanotifyReader::handle(int fd, pid_t tid, uint64_t mask, int64_t receivedAt) {
    // Owns the answer from here on: dropped unanswered on any path, the open is denied.
    PermissionEvent event(fd, &filter_);
    if (!(mask & (FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM))) {
        event.answer(true);
        return;
    }
    try {
        uint64_t generation = filter_.cacheGeneration();
        OpenEvent open;
        open.tid = tid;
        open.event = std::move(event);
        // The path first, the link count after: a name removed in between (the removal of a
        // refused creation that the opener has just opened again, say) then shows as a path
        // with " (deleted)" and no link left, and the open is still judged by that name. The
        // other way round, "new.exe (deleted)" with one link would pass as no executable name.
        open.path = pathOfDescriptor(fd);
        open.file = factsOfDescriptor(fd);
        if (open.file)
            open.path = std::string(withoutDeletedMark(open.path, *open.file));
        open.readProgram = [tid] { return programPathOf(tid); };
        open.sameExecutable = [tid](const std::string& path) { return runsExecutable(tid, path); };
        open.isExempt = [this, tid](const std::string& program) {
            return exempt_.isExempt(tid, program);
        };
        // A program being started is read, never written: no need to ask the opener.
        if (mask & FAN_OPEN_EXEC_PERM)
            open.readIntent = [] { return OpenCall(OpenIntent::Read); };
        else
            open.readIntent = [tid] { return readOpenerCall(tid); };
        open.readHead = [fd] { return headOfDescriptor(fd); };
        open.readOpener = [tid] { return openerOf(tid); };
        open.lookUp = [](const std::string& path) { return factsOfName(AT_FDCWD, path.c_str()); };
        open.at = SteadyClock::now();
        open.now = receivedAt;
        switch (driver_.onOpen(open)) {
            case OpenVerdict::Allow:
                open.event.answer(true);
                break;
            case OpenVerdict::AllowAndCache:
                open.event.answer(true);
                // Only a file whose reported path is its one name in our own view: see mayCache.
                if (open.file && mayCache(*open.file, open.lookUp(open.path), open.path))
                    filter_.cacheFile(fd, generation);
                break;
            case OpenVerdict::Taken:
                break;
        }
    } catch (...) {
        // The event's destructor denies whatever is still unanswered.
    }
}

namespace {

// The duty to answer a pre-access event: dropped unanswered on any path, it is refused.
class AccessAnswer {
  public:
    AccessAnswer(int fd, FanotifyFilter& filter) : fd_(fd), filter_(filter) {}
    ~AccessAnswer() {
        give(false);
        ::close(fd_);
    }
    AccessAnswer(const AccessAnswer&) = delete;
    AccessAnswer& operator=(const AccessAnswer&) = delete;
    void give(bool allow) {
        if (!answered_)
            filter_.answerTruncate(fd_, allow);
        answered_ = true;
    }

  private:
    int fd_;
    FanotifyFilter& filter_;
    bool answered_ = false;
};

}  // namespace

void FanotifyReader::handleAccess(int fd, pid_t tid) {
    AccessAnswer answer(fd, filter_);
    try {
        uint64_t generation = filter_.cacheGeneration();
        TruncateEvent access;
        access.path = pathOfDescriptor(fd);
        access.file = factsOfDescriptor(fd);
        if (access.file)
            access.path = std::string(withoutDeletedMark(access.path, *access.file));
        access.isTruncate = [tid] { return readIsTruncate(tid); };
        access.readProgram = [tid] { return programPathOf(tid); };
        access.sameExecutable = [tid](const std::string& path) {
            return runsExecutable(tid, path);
        };
        access.isExempt = [this, tid](const std::string& program) {
            return exempt_.isExempt(tid, program);
        };
        access.lookUp = [](const std::string& path) { return factsOfName(AT_FDCWD, path.c_str()); };
        // A file system left out of the drive mask keeps no holds.
        if (access.file && !filter_.watchesDevice(access.file->key.device)) {
            answer.give(true);
            filter_.releaseTruncates(fd, generation);
            return;
        }
        TruncateDecision decision = driver_.judgeTruncate(access);
        answer.give(decision.verdict != TruncateVerdict::Refuse);
        if (decision.verdict == TruncateVerdict::AllowAndRelease)
            filter_.releaseTruncates(fd, generation);
        else if (decision.verdict == TruncateVerdict::Refuse)
            driver_.truncateRefused(decision);
    } catch (...) {
        // The answer's destructor refuses whatever is still unanswered.
    }
}

}  // namespace vestrald
