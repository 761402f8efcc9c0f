// The local stream client and its bounded transfers: a missing or over-long socket path fails
// at once, and a peer that stops reading cannot hold a sender beyond its time limit.
#include "platform/stream_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

#include "temp_dir.h"

using namespace std::chrono_literals;

// A 200-character path is longer than a Unix socket address can hold, so the expected error is
// ENAMETOOLONG instead of a failed lookup. The empty path must fail too, and its error code is not
// checked.
TEST(StreamSocketTest, ConnectingFailsForAMissingOrOverlongPath) {
    TempDir temp;
    int error = 0;
    EXPECT_FALSE(platform::connectLocalStream(temp.file("none.sock"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(platform::connectLocalStream(std::string(200, 'x'), &error));
    EXPECT_EQ(error, ENAMETOOLONG);
    EXPECT_FALSE(platform::connectLocalStream("", &error));
}

TEST(StreamSocketTest, SendingToAPeerThatDoesNotReadEndsAtTheTimeLimit) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::UniqueFd sender(fds[0]), reader(fds[1]);
    // 1 << 22 is 4 MiB.
    const std::vector<char> block(1 << 22, 'b');  // far more than the socket buffers hold
    int error = 0;
    // The reader never reads, so once the buffers are full sendAll must give up after 20ms and
    // report ETIMEDOUT.
    EXPECT_FALSE(platform::sendAll(sender.get(), block.data(), block.size(), 20ms, &error));
    EXPECT_EQ(error, ETIMEDOUT);

    // With the reading end closed, the next send must fail with EPIPE instead of waiting out its
    // time limit.
    reader.reset();
    EXPECT_FALSE(platform::sendAll(sender.get(), "x", 1, 20ms, &error));
    EXPECT_EQ(error, EPIPE);
}

TEST(StreamSocketTest, ReceivingSaysWhetherDataWaitsOrThePeerWent) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::UniqueFd a(fds[0]), b(fds[1]);
    char buffer[8];
    // On an empty socket receiveWaiting reports WouldBlock instead of waiting for data.
    EXPECT_EQ(platform::receiveWaiting(b.get(), buffer, sizeof(buffer)).status,
              platform::ReceiveStatus::WouldBlock);
    int error = 0;
    // A wait that simply runs out is not an error: the result is false and the error is left at 0.
    EXPECT_FALSE(platform::waitReadable(b.get(), 10ms, &error));
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(platform::sendAll(a.get(), "abc", 3, 1s, &error));
    EXPECT_TRUE(platform::waitReadable(b.get(), 1s, &error));
    // Only 2 of the 3 bytes are asked for, so 1 byte stays queued. That is why, after a is closed,
    // the next receive still returns 1 byte and only the one after it reports Closed.
    platform::Received got = platform::receiveWaiting(b.get(), buffer, 2);
    EXPECT_EQ(got.status, platform::ReceiveStatus::Data);
    EXPECT_EQ(got.bytes, 2u);
    a.reset();
    EXPECT_EQ(platform::receiveWaiting(b.get(), buffer, sizeof(buffer)).bytes, 1u);
    EXPECT_EQ(platform::receiveWaiting(b.get(), buffer, sizeof(buffer)).status,
              platform::ReceiveStatus::Closed);
    // -1 is no descriptor at all, which gives Failed instead of Closed.
    EXPECT_EQ(platform::receiveWaiting(-1, buffer, sizeof(buffer)).status,
              platform::ReceiveStatus::Failed);
}
