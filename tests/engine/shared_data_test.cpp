// The shared section across real processes: this test process and shared_peer both load
// libvestral.so and meet in one shared memory object, named for this test run. The layout is
// checked by mapping the object directly.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shared_memory.h"
#include "vestral.h"

namespace {

std::string gName;

// Gives the run its own object before the engine first maps it, and removes it at the end.
// Only a root process makes the object; run as another user, the test makes it itself, as the
// service would.
class SharedNameEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        gName = "/corvantis-shared-test-" + std::to_string(::getpid());
        ::setenv("CORVANTIS_SHARED_NAME", gName.c_str(), 1);
        if (::geteuid() != 0)
            platform::SharedMemory::create(gName, 4609, nullptr);
    }
    void TearDown() override { platform::SharedMemory::remove(gName); }
};
[[maybe_unused]] auto* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedNameEnvironment);

struct PeerResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs shared_peer with `args`; `env` entries are added to its environment.
PeerResult runPeer(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   uid_t asUser = 0) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const std::string& entry : env)
            ::putenv(const_cast<char*>(entry.c_str()));
        if (asUser != 0 && (::setgid(asUser) != 0 || ::setuid(asUser) != 0))
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(SHARED_PEER_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(SHARED_PEER_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    PeerResult result;
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            into.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    };
    drain(out[0], result.out);
    drain(err[0], result.err);
    ::waitpid(pid, &result.status, 0);
    return result;
}

EventRecord makeRecord(uint32_t tag, const char* path) {
    EventRecord record{};
    record.Tag = tag;
    std::strcpy(record.Path, path);
    return record;
}

// One test: the order of the steps matters (first load, then writes from both sides).
TEST(SharedData, SameBytesInEveryProcess) {
    // First load anywhere: a zero handle, zero slots.
    EXPECT_EQ(runPeer({"get-gui", "get-warn", "get-log"}).out, "0\n0 \n0 \n");
    EXPECT_EQ(FM_GetGuiWnd(), 0u);
    EventRecord slot;
    std::memset(&slot, 0x5A, sizeof(slot));
    ASSERT_EQ(FM_GetDataWarn(&slot), &slot);
    const EventRecord empty{};
    EXPECT_EQ(std::memcmp(&slot, &empty, sizeof(slot)), 0) << "an all-zero record";

    // Written there, seen here, and the other way round.
    runPeer({"set-gui", "0x1234", "set-warn", "7", "/there/warn", "set-log", "8", "/there/log"});
    EXPECT_EQ(FM_GetGuiWnd(), 0x1234u);
    FM_GetDataWarn(&slot);
    EXPECT_EQ(slot.Tag, 7u);
    EXPECT_STREQ(slot.Path, "/there/warn");
    FM_GetDataLog(&slot);
    EXPECT_EQ(slot.Tag, 8u);

    EventRecord mine = makeRecord(9, "/here/warn");
    std::strcpy(mine.ItemPrograms, "EDIT.EXE:");
    FM_SetDataWarn(mine);
    FM_SetDataLog(makeRecord(10, "/here/log"));
    EXPECT_EQ(FM_SetGuiWnd(0), 0u);
    EXPECT_EQ(runPeer({"get-gui", "get-warn", "get-log"}).out, "0\n9 /here/warn\n10 /here/log\n");
    FM_GetDataWarn(&slot);
    EXPECT_EQ(std::memcmp(&slot, &mine, sizeof(slot)), 0) << "the same 2300 bytes";

    // The pop-ups-hidden flag, and the layout as a third party maps it.
    EXPECT_EQ(FM_HidePopup(1), 1);
    auto view = platform::SharedMemory::openExisting(gName, 4609);
    ASSERT_TRUE(view);
    const auto* bytes = static_cast<const unsigned char*>(view->data());
    EXPECT_EQ(bytes[4608], 1);
    runPeer({"hide", "0"});
    EXPECT_EQ(bytes[4608], 0);
    uint32_t tag;
    std::memcpy(&tag, bytes + 2304, 4);
    EXPECT_EQ(tag, 9u);
    std::memcpy(&tag, bytes + 0, 4);
    EXPECT_EQ(tag, 10u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 2304 + 526), "/here/warn");
    runPeer({"set-gui", "77"});
    uint32_t window;
    std::memcpy(&window, bytes + 4604, 4);
    EXPECT_EQ(window, 77u);
    EXPECT_EQ(FM_GetDataWarn(nullptr), nullptr);
}

// While another process writes the warning slot as fast as it can, every copy read here is one
// whole record (every word of record i is i; an empty record when no steady copy came in time).
TEST(SharedData, AReaderNeverSeesATornSlot) {
    constexpr uint32_t kWrites = 100000;
    FM_SetDataWarn(EventRecord{});  // whatever an earlier test of this process left there
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        ::dup2(out[1], 1);
        ::execl(SHARED_PEER_PATH, SHARED_PEER_PATH, "write-loop", std::to_string(kWrites).c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    size_t reads = 0, whole = 0, torn = 0;
    int status = 0;
    for (;;) {
        const bool finished = ::waitpid(writer, &status, WNOHANG) == writer;
        EventRecord record;
        FM_GetDataWarn(&record);
        uint32_t words[sizeof(EventRecord) / 4];
        std::memcpy(words, &record, sizeof(words));
        ++reads;
        bool same = true;
        for (uint32_t word : words)
            same = same && word == words[0];
        torn += !same;
        whole += same && words[0] != 0;
        if (finished) {
            EXPECT_EQ(words[0], kWrites) << "the last record, once the writer is done";
            break;
        }
    }
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
    std::printf("%zu reads, %zu of a written record, %zu torn\n", reads, whole, torn);
}

// A process that may not open the object keeps a private block: it works, says so once in its
// debug output, and never crashes.
TEST(SharedData, ProcessThatMayNotOpenItKeepsAPrivateBlock) {
    PeerResult result = runPeer({"set-gui", "5", "get-gui", "hide", "1", "get-gui"},
                                {"CORVANTIS_SHARED_NAME=/no/such/object", "CORVANTIS_DEBUG=1"});
    ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.err;
    EXPECT_EQ(result.out, "5\n5\n");
    size_t said = 0;
    for (size_t at = result.err.find("keeps its own copy"); at != std::string::npos;
         at = result.err.find("keeps its own copy", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << result.err;
}

// An object of root's (0660) is closed to other users: such a process falls back. Nothing that
// another user planted under the name is taken by root: root makes a fresh object and says so in
// the event log.
TEST(SharedData, ObjectsOfOtherUsersAreNotTrusted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    const uid_t nobody = 65534;
    FM_SetGuiWnd(0x42);  // this process (root) has created the object
    struct stat st {};
    int fd = ::shm_open(gName.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_uid, 0u);

    PeerResult outsider = runPeer({"get-gui"}, {"CORVANTIS_DEBUG=1"}, nobody);
    ASSERT_TRUE(WIFEXITED(outsider.status) && WEXITSTATUS(outsider.status) == 0) << outsider.err;
    EXPECT_EQ(outsider.out, "0\n") << "its own block, not root's";
    EXPECT_NE(outsider.err.find("keeps its own copy"), std::string::npos);

    // Planted: an object of nobody's under a fresh name, holding a window handle of its choice.
    const std::string planted = gName + "-planted";
    pid_t planter = ::fork();
    if (planter == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(126);
        int object = ::shm_open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        const uint32_t window = 666;
        ::_exit(object >= 0 && ::fchmod(object, 0666) == 0 && ::ftruncate(object, 4609) == 0 &&
                        ::pwrite(object, &window, 4, 4604) == 4
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(planter, &status, 0), planter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting failed";
    char eventLog[] = "/tmp/corvantis-shared-events-XXXXXX";
    int eventLogFd = ::mkstemp(eventLog);
    ASSERT_GE(eventLogFd, 0);
    ::close(eventLogFd);
    PeerResult root = runPeer({"get-gui"}, {"CORVANTIS_SHARED_NAME=" + planted,
                                            std::string("CORVANTIS_EVENT_LOG=") + eventLog});
    EXPECT_EQ(root.out, "0\n") << "root does not take the planted object";
    fd = ::shm_open(planted.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_uid, 0u);
    std::string events;
    if (FILE* file = std::fopen(eventLog, "r")) {
        char buffer[1024];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), file))
            events.append(buffer, n);
        std::fclose(file);
    }
    ::unlink(eventLog);
    EXPECT_NE(events.find("WARNING\tCorvantisSvc\tThe name of the shared data " + planted +
                          " was held by an object of user 65534"),
              std::string::npos)
        << events;
    platform::SharedMemory::remove(planted);
}

// The panel may start before the service: it keeps its own block until the service has made the
// object, then takes the service's (it looks again at most once a second), and is not cut off.
TEST(SharedData, AUserStartedBeforeTheServiceFindsItsObjectLater) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the service and as a user";
    const std::string name = gName + "-later";
    platform::SharedMemory::remove(name);
    // The member of the object's group: root's group where no group "corvantis" exists.
    const struct group* members = ::getgrnam("corvantis");
    const gid_t group = members ? members->gr_gid : 0;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t member = ::fork();
    if (member == 0) {
        ::dup2(out[1], 1);
        ::setenv("CORVANTIS_SHARED_NAME", name.c_str(), 1);
        if (::setgroups(1, &group) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
        ::execl(SHARED_PEER_PATH, SHARED_PEER_PATH, "get-gui", "wait-gui", "77",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    char buffer[64];
    ssize_t n;
    while (seen.find('\n') == std::string::npos && (n = ::read(out[0], buffer, sizeof(buffer))) > 0)
        seen.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(seen, "0\n") << "no object yet: its own block";

    PeerResult service = runPeer({"set-gui", "77"}, {"CORVANTIS_SHARED_NAME=" + name});
    ASSERT_TRUE(WIFEXITED(service.status) && WEXITSTATUS(service.status) == 0) << service.err;
    while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0)
        seen.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(member, &status, 0);
    EXPECT_EQ(seen, "0\n77\n") << "the service's object, once it is there";
    platform::SharedMemory::remove(name);
}

}  // namespace
