/*
 * Server side of the device framing. readRequest reads the request header with recvmsg to collect
 * a descriptor sent with it, checks the magic and the sizes, then reads the input. sendReply
 * writes the reply header and any output. readRequest resets the Request first, so one object can
 * be reused for every request on a connection.
 */
#include "platform/device_framing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socket_io.h"

namespace platform::device {

namespace {

// Reads the request header with recvmsg so that a descriptor riding on its first byte is kept.
ReadResult readHeader(int fd, Request& request) {
    auto* bytes = reinterpret_cast<char*>(&request.header);
    size_t done = 0;
    while (done < sizeof(request.header)) {
        iovec part{bytes + done, sizeof(request.header) - done};
        // There is room for four descriptors, so a sender passing several does not truncate the
        // control data; the extras are closed below.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the stream before any header byte is a clean close; after some bytes it is a
        // torn request.
        if (n <= 0)
            return done == 0 ? ReadResult::Closed : ReadResult::Malformed;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int passed;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                if (!request.passedFd) {
                    request.passedFd.reset(passed);
                } else {
                    ::close(passed);  // one descriptor per request; extras are dropped
                }
            }
        }
        // MSG_CTRUNC means descriptors were lost, so the request is rejected.
        if (message.msg_flags & MSG_CTRUNC)
            return ReadResult::Malformed;
        done += static_cast<size_t>(n);
    }
    return ReadResult::Ok;
}

}  // namespace

ReadResult readRequest(int fd, Request& request) {
    request.passedFd.reset();
    request.input.clear();
    ReadResult result = readHeader(fd, request);
    if (result != ReadResult::Ok)
        return result;
    const RequestHeader& h = request.header;
    // Sizes are checked before the resize, so a header can never make the reader allocate more
    // than kMaxPayload.
    if (h.magic != kMagic || h.inLen > kMaxPayload || h.outLen > kMaxPayload)
        return ReadResult::Malformed;
    request.input.resize(h.inLen);
    int error = 0;
    if (h.inLen && detail::readFull(fd, request.input.data(), h.inLen, &error) != h.inLen)
        return ReadResult::Malformed;
    return ReadResult::Ok;
}

bool sendReply(int fd, bool success, uint32_t error, const void* out, uint32_t returned) {
    // Without an output buffer no output is announced, and a success always carries error 0.
    ReplyHeader reply{success ? 1u : 0u, out ? returned : 0u, success ? 0u : error};
    int why = 0;
    if (!detail::writeFull(fd, &reply, sizeof(reply), &why))
        return false;
    return reply.returned == 0 || detail::writeFull(fd, out, reply.returned, &why);
}

}  // namespace platform::device
