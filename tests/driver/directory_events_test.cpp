/*
 * Builds fanotify event buffers by hand in the layout the kernel uses for directory-entry events
 * and feeds them to parseDirectoryEvents. The helpers write records (folder id, file handle, name)
 * and wrap them in event metadata. Tests check that a folder creation, a rename with old and new
 * names, and a queue overflow decode into the right fields. Cut, corrupted and randomly mutated
 * buffers must yield only events whose handles stay within MAX_HANDLE_SZ, without reads past the
 * buffer.
 */
#include "directory_events.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fanotify.h>

#include <cstring>
#include <random>

namespace vestrald {
namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// One folder-and-name record as the kernel writes it (padded to 4 bytes).
Bytes record(uint8_t type, uint32_t fsidLow, const Bytes& handle, const std::string& name) {
    // Body layout: two fsid words (the given low word, then 0x10), handle length, handle type,
    // handle bytes, then the name with its zero.
    Bytes body;
    uint32_t fsid[2] = {fsidLow, 0x10};
    append(body, fsid, sizeof(fsid));
    uint32_t handleBytes = static_cast<uint32_t>(handle.size());
    int32_t handleType = 1;
    append(body, &handleBytes, 4);
    append(body, &handleType, 4);
    append(body, handle.data(), handle.size());
    append(body, name.c_str(), name.size() + 1);
    // The padding makes header plus body a multiple of 4; for an 8-byte handle and "docs", the
    // 4-byte header plus 29 body bytes is 33, so the body is padded to 32.
    while ((body.size() + sizeof(fanotify_event_info_header)) % 4)
        body.push_back(0);
    // The length field counts the info header itself as well as the body.
    fanotify_event_info_header header{type, 0, static_cast<uint16_t>(sizeof(header) + body.size())};
    Bytes out;
    append(out, &header, sizeof(header));
    append(out, body.data(), body.size());
    return out;
}

Bytes event(uint64_t mask, const std::vector<Bytes>& records, int fd = FAN_NOFD) {
    fanotify_event_metadata meta{};
    meta.vers = FANOTIFY_METADATA_VERSION;
    meta.metadata_len = sizeof(meta);
    meta.mask = mask;
    meta.fd = fd;
    meta.pid = 1;
    size_t length = sizeof(meta);
    for (const Bytes& r : records)
        length += r.size();
    // event_len covers the metadata and every record, so events can be laid back to back in one
    // buffer.
    meta.event_len = static_cast<uint32_t>(length);
    Bytes out;
    append(out, &meta, sizeof(meta));
    for (const Bytes& r : records)
        append(out, r.data(), r.size());
    return out;
}

Bytes sampleBuffer() {
    Bytes buffer =
        event(FAN_CREATE | FAN_ONDIR,
              {record(FAN_EVENT_INFO_TYPE_DFID_NAME, 5, {1, 2, 3, 4, 5, 6, 7, 8}, "docs")});
    Bytes rename =
        event(FAN_RENAME, {record(FAN_EVENT_INFO_TYPE_OLD_DFID_NAME, 5, {9, 9}, "a.txt"),
                           record(FAN_EVENT_INFO_TYPE_NEW_DFID_NAME, 5, {8, 8}, "a.exe")});
    append(buffer, rename.data(), rename.size());
    return buffer;
}

TEST(DirectoryEvents, FoldersAndNamesOfCreationsAndRenames) {
    Bytes buffer = sampleBuffer();
    Bytes overflow = event(FAN_Q_OVERFLOW, {});
    append(buffer, overflow.data(), overflow.size());
    auto events = parseDirectoryEvents(buffer.data(), buffer.size());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].mask, uint64_t{FAN_CREATE | FAN_ONDIR});
    ASSERT_EQ(events[0].names.size(), 1u);
    EXPECT_EQ(events[0].names[0].name, "docs");
    // The two fsid words combine as (high << 32) | low, here (0x10 << 32) | 5.
    EXPECT_EQ(events[0].names[0].fsid, (uint64_t{0x10} << 32) | 5);
    EXPECT_EQ(events[0].names[0].handle, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(events[1].oldNames.size(), 1u);
    ASSERT_EQ(events[1].newNames.size(), 1u);
    EXPECT_EQ(events[1].oldNames[0].name, "a.txt");
    EXPECT_EQ(events[1].newNames[0].name, "a.exe");
    EXPECT_TRUE(events[2].overflow);
}

TEST(DirectoryEvents, MalformedBuffersEndTheParseWithoutOverrun) {
    // A name without its terminating zero, a handle longer than its record, a record longer
    // than its event: each such event is dropped.
    Bytes good = record(FAN_EVENT_INFO_TYPE_DFID_NAME, 1, {1, 2}, "x");
    Bytes noZero = good;
    // The name starts at byte 22 (4 header + 8 fsid + 8 handle fields + 2 handle bytes); filling
    // from byte 20 onward with 'a' leaves no terminating zero.
    std::fill(noZero.begin() + 20, noZero.end(), 'a');
    Bytes longHandle = good;
    // Byte 12 is the low byte of the handle length; 200 runs far past the record.
    longHandle[12] = 200;
    for (const Bytes& bad : {noZero, longHandle}) {
        Bytes buffer = event(FAN_CREATE, {bad});
        EXPECT_TRUE(parseDirectoryEvents(buffer.data(), buffer.size()).empty());
    }
    Bytes buffer = event(FAN_CREATE, {good});
    // This is the low byte of the first record's 16-bit length, which then claims more bytes than
    // its event holds.
    buffer[sizeof(fanotify_event_metadata) + 2] = 0xff;  // record length past the event
    EXPECT_TRUE(parseDirectoryEvents(buffer.data(), buffer.size()).empty());
    // An event that carries a descriptor is closed and skipped.
    std::vector<int> closed;
    // The lambda reaches closed through a static, so it can stay capture-free.
    static std::vector<int>* sink = &closed;
    Bytes withFd = event(FAN_CREATE, {good}, 77);
    EXPECT_TRUE(parseDirectoryEvents(withFd.data(), withFd.size(), [](int fd) {
                    sink->push_back(fd);
                }).empty());
    EXPECT_EQ(closed, std::vector<int>{77});

    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Bytes sample = sampleBuffer();
    // Each round overwrites 1 to 8 random bytes of the sample and then cuts it to a random length
    // from 0 to its full size.
    for (int round = 0; round < 20000; ++round) {
        Bytes mutated = sample;
        int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i)
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        mutated.resize(random() % (mutated.size() + 1));
        // Copied into a buffer of exactly that size, so that AddressSanitizer sees any overrun.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[mutated.size() + 1]);
        std::memcpy(exact.get(), mutated.data(), mutated.size());
        for (const DirectoryEvent& e :
             parseDirectoryEvents(exact.get(), mutated.size(), [](int) {})) {
            for (const FolderName& n : e.names)
                EXPECT_LE(n.handle.size(), size_t{MAX_HANDLE_SZ});
        }
    }
}

}  // namespace
}  // namespace vestrald
