// The floor of what a fanotify permission listener costs: it watches one file system for open
// permission events and allows every open, nothing more. With --readlinks it also reads the
// opened file's path and the opener's program first, as any listener that decides by name has
// to. The benchmarks measure vestrald against it in the same run.
//
//   vestrald_floor MOUNT READY_FD [--readlinks]
// Writes one byte to READY_FD once the mark is in place; runs until it is killed.
#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    bool readlinks = argc > 3 && std::strcmp(argv[3], "--readlinks") == 0;
    int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (group < 0 || ::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_PERM,
                                     AT_FDCWD, argv[1]) != 0) {
        std::perror("vestrald_floor");
        return 1;
    }
    int ready = std::atoi(argv[2]);
    char one = 1;
    if (::write(ready, &one, 1) != 1)
        return 1;
    ::close(ready);

    alignas(fanotify_event_metadata) char buffer[4096];
    char link[64], target[4096];
    for (;;) {
        ssize_t n = ::read(group, buffer, sizeof(buffer));
        if (n <= 0)
            continue;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
            if (event->fd < 0)
                continue;
            if (readlinks) {
                std::snprintf(link, sizeof(link), "/proc/self/fd/%d", event->fd);
                [[maybe_unused]] ssize_t a = ::readlink(link, target, sizeof(target));
                std::snprintf(link, sizeof(link), "/proc/%d/exe", event->pid);
                [[maybe_unused]] ssize_t b = ::readlink(link, target, sizeof(target));
            }
            fanotify_response response{event->fd, FAN_ALLOW};
            [[maybe_unused]] ssize_t w = ::write(group, &response, sizeof(response));
            ::close(event->fd);
        }
    }
}
