/*
 * Turns a fanotify read buffer from a group that reports folder handles and names into
 * DirectoryEvent records. parseDirectoryEvents walks the metadata headers and, within each event,
 * its info records, handing name records to parseFolderName. Every read goes through readAt, which
 * checks the bounds first. An info record that does not fit drops only its event, while a metadata
 * header with bad lengths ends the walk.
 */
#include "directory_events.h"

#include <fcntl.h>
#include <sys/fanotify.h>

#include <cstring>

namespace vestrald {

namespace {

template <typename T>
bool readAt(const uint8_t* data, size_t size, size_t at, T& out) {
    // Testing at > size first keeps size - at from wrapping. For example, with size 10, at 8 and a
    // four-byte T, 2 < 4 and the read is refused.
    if (at > size || size - at < sizeof(T))
        return false;
    std::memcpy(&out, data + at, sizeof(T));
    return true;
}

// One info record of type DFID_NAME / OLD_DFID_NAME / NEW_DFID_NAME (or DFID, FID: no name).
bool parseFolderName(const uint8_t* record, size_t length, bool named, FolderName& out) {
    // After the record header come two fsid words, handle_bytes, handle_type, the handle bytes,
    // and for named records a zero-terminated name.
    size_t at = sizeof(fanotify_event_info_header);
    uint32_t fsid[2] = {};
    if (!readAt(record, length, at, fsid))
        return false;
    at += sizeof(fsid);
    // The second fsid word becomes the upper 32 bits.
    out.fsid = (uint64_t{fsid[1]} << 32) | fsid[0];
    uint32_t handleBytes = 0;
    int32_t handleType = 0;
    if (!readAt(record, length, at, handleBytes) ||
        !readAt(record, length, at + sizeof(handleBytes), handleType))
        return false;
    at += sizeof(handleBytes) + sizeof(handleType);
    // Here at is within length because both readAt calls succeeded; a handle larger than
    // MAX_HANDLE_SZ or longer than the rest of the record is refused.
    if (handleBytes > MAX_HANDLE_SZ || length - at < handleBytes)
        return false;
    out.handleType = handleType;
    out.handle.assign(record + at, record + at + handleBytes);
    at += handleBytes;
    out.name.clear();
    if (named) {
        const char* name = reinterpret_cast<const char*>(record + at);
        size_t room = length - at;
        size_t n = strnlen(name, room);
        if (n == room)
            return false;  // no terminating zero inside the record
        out.name.assign(name, n);
    }
    return true;
}

}  // namespace

std::vector<DirectoryEvent> parseDirectoryEvents(const uint8_t* data, size_t size,
                                                 void (*closeFd)(int)) {
    std::vector<DirectoryEvent> events;
    size_t at = 0;
    // The walk continues while a whole metadata header remains in the buffer.
    while (size - at >= sizeof(fanotify_event_metadata)) {
        fanotify_event_metadata meta;
        std::memcpy(&meta, data + at, sizeof(meta));
        // Once lengths are inconsistent the next event's offset is unknown, so everything after
        // this point is discarded.
        if (meta.event_len < sizeof(meta) || meta.event_len > size - at ||
            meta.metadata_len < sizeof(meta) || meta.metadata_len > meta.event_len)
            break;
        const uint8_t* event = data + at;
        // The offset moves on before the version check, so an event of another version is skipped
        // by its own length.
        at += meta.event_len;
        if (meta.vers != FANOTIFY_METADATA_VERSION)
            continue;
        // Events that carry a descriptor are skipped, and their descriptor is closed only when
        // closeFd is given.
        if (meta.fd >= 0) {
            if (closeFd)
                closeFd(meta.fd);
            continue;
        }
        DirectoryEvent parsed;
        parsed.mask = meta.mask;
        parsed.pid = meta.pid;
        parsed.overflow = (meta.mask & FAN_Q_OVERFLOW) != 0;
        bool intact = true;
        // Info records run from metadata_len to event_len, and each must fit within what remains
        // of the event.
        for (size_t info = meta.metadata_len; intact && meta.event_len - info > 0;) {
            fanotify_event_info_header header;
            if (!readAt(event, meta.event_len, info, header) || header.len < sizeof(header) ||
                header.len > meta.event_len - info) {
                intact = false;
                break;
            }
            const uint8_t* record = event + info;
            info += header.len;
            FolderName name;
            switch (header.info_type) {
                case FAN_EVENT_INFO_TYPE_DFID_NAME:
                    intact = parseFolderName(record, header.len, true, name);
                    // A name that fails to parse still gets pushed, but intact turns false, so the
                    // whole event is dropped.
                    parsed.names.push_back(std::move(name));
                    break;
                case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
                    intact = parseFolderName(record, header.len, true, name);
                    parsed.oldNames.push_back(std::move(name));
                    break;
                case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
                    intact = parseFolderName(record, header.len, true, name);
                    parsed.newNames.push_back(std::move(name));
                    break;
                default:
                    break;  // other records (FID, DFID, PIDFD ...) are not used here
            }
        }
        if (intact)
            events.push_back(std::move(parsed));
    }
    return events;
}

}  // namespace vestrald
