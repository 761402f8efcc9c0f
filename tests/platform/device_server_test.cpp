// The device server shared by the driver and the test peers: publishing (a device name appears
// only when it serves, in the given order), what the handlers are told about each connection,
// malformed frames, and stopping and starting again.
#include "platform/device_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/device_channel.h"
#include "platform/device_readiness.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace device = platform::device;
using platform::DeviceHandle;

// A socket file bound at `path` that does not listen: what a half-started server leaves.
platform::UniqueFd boundOnly(const std::string& path) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
}

// A raw connection to a device, for frames no DeviceHandle would send.
platform::UniqueFd rawConnection(const std::string& path) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return platform::UniqueFd();
    return fd;
}

// A server with devices A, B and C that records what its handlers hear. Requests with code 1
// are answered with the connection's id and device; code 2 reports whether a descriptor came;
// code 3 hangs up; code 4 sends bytes that break the framing.
class DeviceServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("VESTRAL_DEVICE_DIR", folder.path().c_str(), 1); }

    device::ServerSettings settings() {
        device::ServerSettings s;
        s.directory = folder.path().string();
        s.devices = {"A", "B", "C"};
        return s;
    }

    device::ServerHandlers handlers() {
        device::ServerHandlers h;
        h.opened = [this](const device::Connection& c) {
            std::lock_guard lock(mutex);
            opened[c.id] = c;
            return refuseAll == false;
        };
        h.request = [](const device::Connection& c, device::Request& request) {
            switch (request.header.code) {
                case 1: {
                    uint64_t words[2] = {c.id, c.device};
                    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
                    return device::Response::success({bytes, bytes + sizeof(words)});
                }
                case 2:
                    return request.passedFd.valid() ? device::Response::success()
                                                    : device::Response::failure(EBADF);
                case 3:
                    return device::Response::hangUp();
                case 4:
                    return device::Response::rawBytes({9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                default:
                    return device::Response::failure(EINVAL, {1, 2, 3, 4, 5, 6, 7, 8});
            }
        };
        h.closed = [this](const device::Connection& c) {
            std::lock_guard lock(mutex);
            closed.push_back(c.id);
            closedSignal.notify_all();
        };
        return h;
    }

    bool waitClosed(size_t count) {
        std::unique_lock lock(mutex);
        return closedSignal.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return closed.size() >= count; });
    }

    std::string path(const std::string& name) { return folder.file(name); }

    TempDir folder;
    std::mutex mutex;
    std::condition_variable closedSignal;
    std::map<uint64_t, device::Connection> opened;
    std::vector<uint64_t> closed;
    std::atomic<bool> refuseAll{false};
};

// At every step of publishing, each device name that exists accepts connections, names appear
// in the given order, and a leftover socket that does not listen is replaced.
TEST_F(DeviceServerTest, NamesAppearOnlyForServingDevicesInOrder) {
    platform::UniqueFd stale = boundOnly(path("C"));
    platform::UniqueFd halfway = boundOnly(path(".A.new"));
    ASSERT_FALSE(platform::deviceAccepts("C"));

    const std::vector<std::string> order = {"A", "B", "C"};
    std::vector<std::string> seen;
    device::ServerSettings s = settings();
    s.onPublishStep = [&](device::PublishStep step, const std::string& name) {
        seen.push_back(name + "/" + std::to_string(static_cast<int>(step)));
        SCOPED_TRACE(seen.back());
        bool published = step == device::PublishStep::Published;
        EXPECT_EQ(fs::exists(path(name)), published || name == "C");
        bool before = true;
        for (const std::string& other : order) {
            if (other == name)
                before = false;
            // Devices before this one serve; this one only once published; later ones not yet.
            bool serving = before || (other == name && published);
            EXPECT_EQ(platform::deviceAccepts(other), serving) << other;
        }
    };
    device::DeviceServer server(s, handlers());
    ASSERT_EQ(server.start(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"A/0", "A/1", "A/2", "B/0", "B/1", "B/2", "C/0",
                                              "C/1", "C/2"}));
    for (const char* name : {"A", "B", "C"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(path(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0660u) << name;
        EXPECT_TRUE(platform::deviceAccepts(name));
    }
    // No temporary names are left behind; the folder is nobody else's to write in.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"A", "B", "C"}));
    struct stat info {};
    ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// Whoever waits for the last device and then opens the others at once never finds one missing,
// however slowly the server publishes.
TEST_F(DeviceServerTest, LastDeviceServingMeansAllServe) {
    device::ServerSettings s = settings();
    s.onPublishStep = [](device::PublishStep step, const std::string&) {
        // Widens every gap, most of all the one between one device and the next.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(step == device::PublishStep::Published ? 20 : 2));
    };
    device::DeviceServer server(s, handlers());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::thread starting([&] { EXPECT_EQ(server.start(), 0); });
        EXPECT_EQ(platform::waitForDevices({"C"}, std::chrono::seconds(10)),
                  platform::DeviceWait::Ready);
        for (const char* name : {"A", "B"}) {
            int error = 0;
            EXPECT_TRUE(DeviceHandle::open(name, &error)) << name << ": " << std::strerror(error);
        }
        starting.join();
        server.stop();
        EXPECT_FALSE(fs::exists(path("A")));
    }
}

TEST_F(DeviceServerTest, HandlersLearnPeerConnectionAndPassedDescriptor) {
    device::DeviceServer server(settings(), handlers());
    ASSERT_EQ(server.start(), 0);
    auto first = DeviceHandle::open("A");
    auto second = DeviceHandle::open("C");
    ASSERT_TRUE(first && second);
    uint64_t words[2] = {};
    ASSERT_TRUE(first->control(1, nullptr, 0, words, sizeof(words)));
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0u);
    ASSERT_TRUE(second->control(1, nullptr, 0, words, sizeof(words)));
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 2u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(opened.size(), 2u);
        for (const auto& [id, connection] : opened) {
            EXPECT_EQ(connection.peer.pid, ::getpid());
            EXPECT_EQ(connection.peer.uid, ::geteuid());
            EXPECT_EQ(connection.peer.gid, ::getegid());
        }
    }
    platform::UniqueFd event(::eventfd(0, EFD_CLOEXEC));
    EXPECT_TRUE(first->control(2, nullptr, 0, nullptr, 0, nullptr, event.get()));
    EXPECT_FALSE(first->control(2, nullptr, 0, nullptr, 0));
    EXPECT_EQ(first->lastError(), EBADF);
    // A failure carries its output too, cut to what the caller has room for.
    uint8_t out[4] = {};
    uint32_t returned = 0;
    EXPECT_FALSE(first->control(99, nullptr, 0, out, sizeof(out), &returned));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out[3], 4);

    // Each connection is reported closed once, with its own id, however it ends.
    second.reset();
    ASSERT_TRUE(waitClosed(1));
    EXPECT_FALSE(first->control(3, nullptr, 0, nullptr, 0));  // hung up without a reply
    EXPECT_FALSE(first->isOpen());
    ASSERT_TRUE(waitClosed(2));
    auto third = DeviceHandle::open("B");
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->control(4, nullptr, 0, nullptr, 0));  // a reply that breaks the framing
    EXPECT_EQ(third->lastError(), EPROTO);
    ASSERT_TRUE(waitClosed(3));
    std::lock_guard lock(mutex);
    EXPECT_EQ(closed, (std::vector<uint64_t>{2, 1, 3}));
}

// A frame that breaks the protocol ends that connection only: it gets no reply, its close is
// reported, and a handle held meanwhile goes on being served.
TEST_F(DeviceServerTest, MalformedFrameEndsOnlyItsConnection) {
    device::DeviceServer server(settings(), handlers());
    ASSERT_EQ(server.start(), 0);
    auto good = DeviceHandle::open("B");
    uint64_t goodWords[2] = {};
    ASSERT_TRUE(good && good->control(1, nullptr, 0, goodWords, sizeof(goodWords)));
    struct Case {
        const char* what;
        device::RequestHeader header;
        size_t sent;  // bytes of the frame that are sent
    };
    const Case cases[] = {
        {"bad magic", {0x12345678, 1, 0, 0}, 16},
        {"input over the limit", {device::kMagic, 1, device::kMaxPayload + 1, 0}, 16},
        {"output over the limit", {device::kMagic, 1, 0, device::kMaxPayload + 1}, 16},
        {"input cut short", {device::kMagic, 1, 100, 0}, 16 + 40},
        {"header cut short", {device::kMagic, 1, 0, 0}, 9},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::UniqueFd raw = rawConnection(path("A"));
        ASSERT_TRUE(raw);
        std::vector<uint8_t> frame(16 + 100, 0);
        std::memcpy(frame.data(), &c.header, sizeof(c.header));
        ASSERT_EQ(::send(raw.get(), frame.data(), c.sent, MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.sent));
        ::shutdown(raw.get(), SHUT_WR);  // a cut frame ends with the peer's hang-up
        char reply[64];
        EXPECT_LE(::recv(raw.get(), reply, sizeof(reply), 0), 0) << "no reply, only the end";
        ASSERT_TRUE(waitClosed(++ended));
        uint64_t words[2] = {};
        EXPECT_TRUE(good->control(1, nullptr, 0, words, sizeof(words)));
        EXPECT_EQ(words[0], goodWords[0]);
    }
}

TEST_F(DeviceServerTest, RefusedConnectionsAreNeverServedNorReportedClosed) {
    device::ServerSettings s = settings();
    s.maxConnections = 1;
    device::DeviceServer server(s, handlers());
    ASSERT_EQ(server.start(), 0);
    auto only = DeviceHandle::open("A");
    ASSERT_TRUE(only);
    ASSERT_TRUE(only->control(1, nullptr, 0, nullptr, 0));
    auto tooMany = DeviceHandle::open("A");  // the kernel queues it; the server refuses it
    ASSERT_TRUE(tooMany);
    EXPECT_FALSE(tooMany->control(1, nullptr, 0, nullptr, 0));
    only.reset();
    ASSERT_TRUE(waitClosed(1));

    refuseAll = true;
    auto unwelcome = DeviceHandle::open("A");
    ASSERT_TRUE(unwelcome);
    EXPECT_FALSE(unwelcome->control(1, nullptr, 0, nullptr, 0));
    server.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(closed, (std::vector<uint64_t>{1}));
}

TEST_F(DeviceServerTest, StopEndsConnectionsAndStartServesAgain) {
    device::DeviceServer server(settings(), handlers());
    ASSERT_EQ(server.start(), 0);
    auto handle = DeviceHandle::open("A");
    ASSERT_TRUE(handle && handle->control(1, nullptr, 0, nullptr, 0));

    server.dropConnections();  // returns when the connection is gone
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_FALSE(handle->control(1, nullptr, 0, nullptr, 0));
    handle = DeviceHandle::open("A");
    ASSERT_TRUE(handle && handle->control(1, nullptr, 0, nullptr, 0));

    server.stop(/*keepDeviceFiles=*/true);
    EXPECT_EQ(closed.size(), 2u);
    int error = 0;
    EXPECT_FALSE(DeviceHandle::open("A", &error));
    EXPECT_EQ(error, ECONNREFUSED);

    ASSERT_EQ(server.start(), 0);
    handle = DeviceHandle::open("C");
    uint64_t words[2] = {};
    ASSERT_TRUE(handle && handle->control(1, nullptr, 0, words, sizeof(words)));
    EXPECT_EQ(words[0], 3u);  // ids go on counting

    server.stop();
    EXPECT_FALSE(DeviceHandle::open("A", &error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(DeviceServerTest, FolderThatOthersControlIsRefused) {
    fs::path open = folder.path() / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    fs::create_directory_symlink(folder.path(), folder.path() / "link");
    for (const fs::path& bad : {open, folder.path() / "link"}) {
        SCOPED_TRACE(bad);
        device::ServerSettings s = settings();
        s.directory = bad.string();
        device::DeviceServer server(s, handlers());
        EXPECT_EQ(server.start(), EPERM);
        EXPECT_FALSE(fs::exists(bad / "A"));
    }
}

}  // namespace
