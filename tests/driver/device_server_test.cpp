/*
 * Tests the server that publishes the monitor and control devices as Unix sockets in a folder,
 * backed by a FilterDriver over a fake kernel filter and tree walker. Clients find the sockets
 * through VESTRAL_DEVICE_DIR, which each test points at a fresh temporary folder. The tests check
 * socket and folder modes, that the control device answers as soon as the monitor is visible, and
 * that many handles on many threads work together. They also check that malformed raw frames only
 * lose their own connection while a well-behaved handle keeps getting version 400.
 */
#include "device_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "fake_kernel_filter.h"
#include "fake_tree_walker.h"
#include "platform/device_channel.h"
#include "platform/device_protocol.h"
#include "platform/device_readiness.h"

namespace vestrald {
namespace {

// mkdtemp creates a private folder. The sockets must be 0660 and the folder must not be
// world-writable; once the folder is made 0777, a second server's start returns EPERM.
TEST(DeviceServerSetup, SocketsAreGroupOnlyInAFolderOfOurOwn) {
    char folder[] = "/tmp/vestrald-devices-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    FakeKernelFilter filter;
    FakeTreeWalker walker;
    FilterDriver driver{filter, walker, DriverSettings{}};
    ExemptProcesses exempt{::getpid()};
    {
        // The inner scope destroys this server before the folder's mode is changed.
        DeviceServer server(driver, exempt, folder);
        ASSERT_EQ(server.start(), 0);
        struct stat info {};
        ASSERT_EQ(::stat((std::string(folder) + "/VESTRAL").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0660u);
        ASSERT_EQ(::stat((std::string(folder) + "/MyControlDevice").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0660u);
        ASSERT_EQ(::stat(folder, &info), 0);
        EXPECT_EQ(info.st_mode & 0002, 0u);
    }
    // A folder anybody may write to is refused.
    ASSERT_EQ(::chmod(folder, 0777), 0);
    DeviceServer open(driver, exempt, folder);
    EXPECT_EQ(open.start(), EPERM);
    std::filesystem::remove_all(folder);
}

// The engine opens the monitor device at start-up and the control device right after: once the
// monitor serves, the control device must serve too, however slowly the daemon publishes.
TEST(DeviceServerSetup, ControlServesBeforeTheMonitorAppears) {
    char folder[] = "/tmp/vestrald-devices-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    ::setenv("VESTRAL_DEVICE_DIR", folder, 1);
    FakeKernelFilter filter;
    FakeTreeWalker walker;
    FilterDriver driver{filter, walker, DriverSettings{}};
    ExemptProcesses exempt{::getpid()};
    // The callback sleeps 20 ms after each Published step, widening the window between one device
    // appearing and the next.
    DeviceServer server(driver, exempt, folder, 256,
                        [](platform::device::PublishStep step, const std::string&) {
                            // Widens the gap between one device and the next.
                            if (step == platform::device::PublishStep::Published)
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        });
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // start runs on another thread while this thread waits for the monitor socket and then
        // opens control at once; ten start/stop rounds repeat the race.
        std::thread starting([&] { EXPECT_EQ(server.start(), 0); });
        EXPECT_EQ(platform::waitForDevices({VESTRAL_MONITOR_DEVICE}, std::chrono::seconds(10)),
                  platform::DeviceWait::Ready);
        int error = 0;
        EXPECT_TRUE(platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE, &error))
            << std::strerror(error);
        starting.join();
        server.stop();
    }
    std::filesystem::remove_all(folder);
}

// Members are destroyed in reverse order, so server goes before the driver and exempt list it
// refers to, and driver is built after filter and walker. TearDown also resets server before
// removing the folder.
class LiveServer : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/vestrald-devices-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        directory = folder;
        ::setenv("VESTRAL_DEVICE_DIR", folder, 1);
        server = std::make_unique<DeviceServer>(driver, exempt, directory);
        ASSERT_EQ(server->start(), 0);
    }
    void TearDown() override {
        server.reset();
        std::filesystem::remove_all(directory);
    }
    // Connects straight to the socket, bypassing DeviceHandle, so arbitrary bytes can be written;
    // returns -1 if connect fails.
    int rawConnection(const char* device) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = directory + "/" + device;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static uint32_t version(platform::DeviceHandle& handle) {
        uint32_t value = 0;
        // Returns 0 when the request fails, so a failure shows up as a mismatch with 400.
        return handle.control(IOCTL_VESTRAL_GET_VERSION, nullptr, 0, &value, 4) ? value : 0;
    }

    std::string directory;
    FakeKernelFilter filter;
    FakeTreeWalker walker;
    FilterDriver driver{filter, walker, DriverSettings{}};
    ExemptProcesses exempt{::getpid()};
    std::unique_ptr<DeviceServer> server;
};

TEST_F(LiveServer, ManyHandlesAndThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Six threads each open their own monitor and control handles. On each of 20 iterations, a
    // thread checks the version and sets the executable switch on or off by the parity of i + t,
    // so neighbouring threads flip it in opposite directions. Every fifth iteration also reads the
    // item table.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            auto monitor = platform::DeviceHandle::open(VESTRAL_MONITOR_DEVICE);
            auto control = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE);
            if (!monitor || !control) {
                ++failures;
                return;
            }
            // The table is allocated on the heap and passed with sizeof(ItemTable) as the output
            // length.
            auto table = std::make_unique<ItemTable>();
            for (int i = 0; i < 20; ++i) {
                if (version(*monitor) != 400)
                    ++failures;
                uint32_t code = (i + t) % 2 ? IOCTL_CONTROL_EXE_ON : IOCTL_CONTROL_EXE_OFF;
                if (!control->control(code, nullptr, 0, nullptr, 0))
                    ++failures;
                if (i % 5 == 0 && !control->control(IOCTL_CONTROL_GET_ITEMS, nullptr, 0,
                                                    table.get(), sizeof(ItemTable)))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(LiveServer, RandomizedMalformedFramesDropOnlyTheirOwnConnection) {
    auto good = platform::DeviceHandle::open(VESTRAL_MONITOR_DEVICE);
    ASSERT_TRUE(good);
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 150; ++round) {
        int fd = rawConnection(round % 2 ? VESTRAL_MONITOR_DEVICE : VESTRAL_CONTROL_DEVICE);
        ASSERT_GE(fd, 0);
        // Frame length is 0 to 47 bytes.
        std::vector<uint8_t> frame(random() % 48);
        for (auto& byte : frame)
            byte = static_cast<uint8_t>(random());
        platform::device::RequestHeader header{platform::device::kMagic, 0, 0, 0};
        switch (round % 4) {
            case 0:  // random bytes
                break;
            case 1:  // valid magic, a length over the limit
                header.code = static_cast<uint32_t>(random());
                header.inLen = platform::device::kMaxPayload + 1 + random() % 1000;
                // Only as much of the header is copied as the frame can hold, so short frames
                // carry a partial header.
                if (!frame.empty())
                    std::memcpy(frame.data(), &header, std::min(frame.size(), sizeof(header)));
                break;
            case 2:  // a request that promises more input than it sends, then hangs up
                header.code = IOCTL_CONTROL_APPLY_ITEMS;
                header.inLen = sizeof(ItemTable);
                // The frame holds the header plus at most 63 bytes, far fewer than the
                // sizeof(ItemTable) that inLen promises.
                frame.resize(sizeof(header) + random() % 64);
                std::memcpy(frame.data(), &header, sizeof(header));
                break;
            case 3:  // a well-formed request with random code and random input
                // Codes fall between 0x83000000 and 0x8400005F; inLen equals the bytes after the
                // first 16. Frames shorter than 16 bytes keep their random content.
                header.code = 0x83000000u + static_cast<uint32_t>(random() % 0x01000060);
                header.inLen = static_cast<uint32_t>(frame.size() > 16 ? frame.size() - 16 : 0);
                header.outLen = static_cast<uint32_t>(random() % 64);
                if (frame.size() >= 16)
                    std::memcpy(frame.data(), &header, sizeof(header));
                break;
        }
        if (!frame.empty()) {
            [[maybe_unused]] ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        ::shutdown(fd, SHUT_WR);
        char reply[256];
        while (::recv(fd, reply, sizeof(reply), 0) > 0) {
        }
        ::close(fd);
        // A well-behaved handle must still answer after every round, and ASSERT stops at the first
        // round that breaks it.
        ASSERT_EQ(version(*good), 400u) << "round " << round;
    }
    // No open may be left held by the driver after the malformed requests.
    EXPECT_EQ(driver.heldCount(), 0u);
}

}  // namespace
}  // namespace vestrald
