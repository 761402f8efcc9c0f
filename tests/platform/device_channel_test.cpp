// The device channel end to end: a client DeviceHandle against the platform's device server,
// including a descriptor passed with a request and servers that misbehave.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/device_channel.h"
#include "platform/device_framing.h"
#include "platform/device_server.h"

namespace {

namespace fs = std::filesystem;
using platform::DeviceHandle;
namespace device = platform::device;

// Serves device "DEV" in a folder of its own with one request handler.
class TestServer {
  public:
    using Handler = std::function<device::Response(device::Request&)>;
    // Makes a fresh folder from the mkdtemp pattern and points VESTRAL_DEVICE_DIR at it,
    // overwriting any earlier value, so that DeviceHandle::open in this process looks for "DEV"
    // there; start() returning 0 counts as success.
    explicit TestServer(Handler handler) {
        char pattern[] = "/tmp/cv-devXXXXXX";
        dir_ = mkdtemp(pattern);
        setenv("VESTRAL_DEVICE_DIR", dir_.c_str(), 1);
        device::ServerSettings settings;
        settings.directory = dir_;
        settings.devices = {"DEV"};
        device::ServerHandlers handlers;
        // Adapts the test's one-argument handler to the server's request signature and ignores the
        // connection it is given.
        handlers.request = [handler](const device::Connection&, device::Request& request) {
            return handler(request);
        };
        server_ = std::make_unique<device::DeviceServer>(settings, handlers);
        EXPECT_EQ(server_->start(), 0);
    }
    // Resets the server before removing the folder, so it stops before the socket file under it is
    // deleted.
    ~TestServer() {
        server_.reset();
        fs::remove_all(dir_);
    }

  private:
    std::string dir_;
    std::unique_ptr<device::DeviceServer> server_;
};

// Packs 32-bit words in host byte order, then appends the tail bytes; for example, bytes({1, 4,
// 0}, "ab") gives twelve bytes plus two.
std::vector<uint8_t> bytes(std::initializer_list<uint32_t> words, std::string tail = "") {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(DeviceChannel, RequestAndReplyTravelWhole) {
    // Fills the requested output length with 0xAB and overwrites its first four bytes with the
    // byte sum of the input; code 7 fails with 22 but still returns that output.
    TestServer server([](device::Request& request) {
        std::vector<uint8_t> out(request.header.outLen, 0xAB);
        uint32_t sum = 0;
        for (uint8_t b : request.input)
            sum += b;
        if (out.size() >= 4)
            std::memcpy(out.data(), &sum, 4);
        return request.header.code != 7 ? device::Response::success(out)
                                        : device::Response::failure(22, out);
    });
    auto handle = DeviceHandle::open("DEV");
    ASSERT_TRUE(handle);
    std::vector<uint8_t> big(1264004, 1);  // an item table is sent whole
    uint32_t answer[2] = {};
    uint32_t returned = 0;
    // The sum of 1264004 one-bytes is 1264004 and lands in answer[0]; returned is 8 because outLen
    // is sizeof(answer).
    EXPECT_TRUE(handle->control(5, big.data(), big.size(), answer, sizeof(answer), &returned));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(answer[0], 1264004u);
    // A failing request still delivers its output and reports the server's error code.
    EXPECT_FALSE(handle->control(7, nullptr, 0, answer, 4, &returned));
    EXPECT_EQ(handle->lastError(), 22);
    EXPECT_TRUE(handle->isOpen());
}

TEST(DeviceChannel, DescriptorTravelsWithRequest) {
    TestServer server([](device::Request& request) {
        EXPECT_TRUE(request.passedFd.valid());
        uint64_t one = 1;
        EXPECT_EQ(::write(request.passedFd.get(), &one, sizeof(one)), 8);
        return device::Response::success();
    });
    auto handle = DeviceHandle::open("DEV");
    ASSERT_TRUE(handle);
    platform::UniqueFd event(::eventfd(0, EFD_CLOEXEC));
    // The descriptor travels beside the request; the server writes 1 to the eventfd it receives,
    // so reading 1 here shows both ends reached the same eventfd.
    uint32_t value = static_cast<uint32_t>(event.get());
    ASSERT_TRUE(handle->control(0x8400002C, &value, 4, nullptr, 0, nullptr, event.get()));
    uint64_t count = 0;
    ASSERT_EQ(::read(event.get(), &count, sizeof(count)), 8);
    EXPECT_EQ(count, 1u);
}

// Replies that break the framing: the call fails, nothing is written past the caller's buffer,
// and the handle is closed so that the owner reopens it.
TEST(DeviceChannel, MalformedRepliesCloseTheHandle) {
    struct Case {
        const char* what;
        device::Response reply;
    };
    // By their names, the raw replies are three-word headers: 64 announces more than the 4 bytes
    // asked for, 9 is an unknown status, and 4 announces output where only "ab" follows.
    const Case cases[] = {
        {"hang-up", device::Response::hangUp()},
        {"short header", device::Response::rawBytes({1, 0, 0})},
        {"more output than asked", device::Response::rawBytes(bytes({1, 64, 0}))},
        {"bad status", device::Response::rawBytes(bytes({9, 0, 0}))},
        {"output cut short", device::Response::rawBytes(bytes({1, 4, 0}, "ab"))},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TestServer server([&](device::Request&) { return test.reply; });
        auto handle = DeviceHandle::open("DEV");
        ASSERT_TRUE(handle);
        // Only four bytes are offered, so the 0xEE bytes after them detect any write past the
        // buffer; returned starts at 99 so that its reset to 0 shows.
        uint8_t out[8] = {0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
        uint32_t returned = 99;
        EXPECT_FALSE(handle->control(1, nullptr, 0, out, 4, &returned));
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(out[4], 0xEE);
        EXPECT_FALSE(handle->isOpen());
        // A second call on the closed handle also fails rather than reconnecting.
        EXPECT_FALSE(handle->control(1, nullptr, 0, out, 4));
    }
}

TEST(DeviceChannel, ServerRejectsBrokenFraming) {
    struct Case {
        const char* what;
        device::RequestHeader header;
    };
    // Each header is four 32-bit words, sixteen bytes: magic, code, input length and output
    // length, tested one past kMaxPayload.
    const Case cases[] = {
        {"bad magic", {0x12345678, 1, 0, 0}},
        {"input over the limit", {device::kMagic, 1, device::kMaxPayload + 1, 0}},
        {"output over the limit", {device::kMagic, 1, 0, device::kMaxPayload + 1}},
        {"input missing", {device::kMagic, 1, 100, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        platform::UniqueFd server(pair[0]), client(pair[1]);
        ASSERT_EQ(::send(client.get(), &test.header, sizeof(test.header), 0), 16);
        ::shutdown(client.get(), SHUT_WR);
        device::Request request;
        EXPECT_EQ(device::readRequest(server.get(), request), device::ReadResult::Malformed);
    }
}

TEST(DeviceChannel, AbsentDeviceFailsToOpen) {
    // No device folder exists at this path, so open fails and reports ENOENT.
    setenv("VESTRAL_DEVICE_DIR", "/nonexistent-corvantis", 1);
    int error = 0;
    EXPECT_EQ(DeviceHandle::open("VESTRAL", &error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
