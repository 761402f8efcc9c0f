// The real daemon, driven through the device protocol as the engine drives it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "daemon_fixture.h"
#include "name_matching.h"
#include "platform/device_protocol.h"

namespace vestrald {
namespace {

// Linear search over the event lines that readEvents returns, so each check matches one whole
// tab-separated line exactly.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The temporary stream is flushed and closed at the end of the statement, so the file exists with
// its content before the next line runs; the default content is the single byte "x".
void writeFile(const std::string& path, const std::string& content = "x") {
    std::ofstream(path) << content;
}

// Sets up the engine's sequence before each test: start-up, one item covering the folder,
// protection on, then listening for questions. After SetUp, any open by a program not in the
// item's string is held until a reply arrives.
class ProtectedFolder : public DaemonTest {
  protected:
    void SetUp() override {
        DaemonTest::SetUp();
        // If the base fixture skipped or failed, the fixture returns before creating files or
        // starting the daemon, and gtest reports the skip or failure.
        if (IsSkipped() || HasFatalFailure())
            return;
        folder_ = root_ + "/prot";
        std::filesystem::create_directories(folder_);
        writeFile(folder_ + "/a.txt");
        writeFile(folder_ + "/b.txt");
        writeFile(folder_ + "/c.txt");
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        ASSERT_NO_FATAL_FAILURE(engineStartup());
        // The item name is the folder path in upper case, and its program string ends with a
        // colon; allowedtool matches "ALLOWEDTOOL:" and so opens without being asked.
        ASSERT_NO_FATAL_FAILURE(applyItems({{upperAscii(folder_), "ALLOWEDTOOL:"}}));
        ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_PROTECT_ON));
        ASSERT_NO_FATAL_FAILURE(listen());
    }
    std::string folder_;
};

TEST_F(ProtectedFolder, PermittedProgramReadsAndAnotherIsAsked) {
    EXPECT_EQ(run("allowedtool", folder_ + "/a.txt", "r"), 0);
    EXPECT_FALSE(waitQuestion(200)) << "a permitted program is never asked about";
    EXPECT_EQ(run("othertool", root_ + "/free.txt", "c"), 0) << "outside every item";

    // spawn returns at once with the child's pid, unlike run, which waits for the exit code, so
    // the test can observe the open while the daemon holds it.
    pid_t opener = spawn("othertool", folder_ + "/a.txt", "r");
    auto question = waitQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(std::string(question->FilePath), folder_ + "/a.txt");
    EXPECT_EQ(std::string(question->Process), program("othertool")) << "by its full path";
    // The opener's pid and uid travel in Reserved2 as a QuestionOpener; copying the bytes out
    // avoids reading that field through a cast pointer.
    QuestionOpener asker;
    std::memcpy(&asker, question->Reserved2, sizeof(asker));
    EXPECT_EQ(asker.ProcessId, static_cast<uint32_t>(opener));
    EXPECT_EQ(asker.UserId, ::getuid());
    EXPECT_EQ(std::string(question->ItemName), upperAscii(folder_));
    EXPECT_STREQ(question->ItemPrograms, "ALLOWEDTOOL:");
    // A 100 ms wait that times out shows the child is still blocked in its open.
    EXPECT_FALSE(waitExit(opener, 100)) << "held while the engine decides";
    ASSERT_TRUE(reply(*question, AllowOnce));
    EXPECT_EQ(waitExit(opener), 0);
    EXPECT_TRUE(contains(readEvents(), "othertool\tREAD\t" + folder_ + "/a.txt\tALLOW ONCE"));
}

// askedAgain is true only for the "once" codes: the "until restart" and "always" codes are
// remembered for the program across the whole item, so b.txt is not asked about. Denials end the
// opener with EPERM.
TEST_F(ProtectedFolder, EachDecisionCodeDoesWhatItSays) {
    struct Case {
        AccessDecision decision;
        int exit;  // of the asked open
        bool askedAgain;
    };
    const Case cases[] = {{AllowOnce, 0, true},
                          {DenyOnce, EPERM, true},
                          {AllowUntilRestart, 0, false},
                          {DenyUntilRestart, EPERM, false},
                          {AllowAlways, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("decision " + std::to_string(c.decision));
        // The program name is built from the decision's value, so each case uses its own program
        // and a decision remembered in one case cannot answer another case's opens.
        std::string tool = "tool" + std::to_string(c.decision);
        pid_t opener = spawn(tool, folder_ + "/a.txt", "r");
        auto question = waitQuestion();
        ASSERT_TRUE(question);
        ASSERT_TRUE(reply(*question, c.decision));
        EXPECT_EQ(waitExit(opener), c.exit);

        // The same program on another file of the item.
        opener = spawn(tool, folder_ + "/b.txt", "r");
        // If a question is expected, the wait allows 5000 ms; if none is expected, it waits only
        // 300 ms, and the timeout is what proves there is no question.
        auto again = waitQuestion(c.askedAgain ? 5000 : 300);
        EXPECT_EQ(again.has_value(), c.askedAgain);
        if (again) {
            ASSERT_TRUE(reply(*again, c.decision));
        }
        // A remembered denial still gives EPERM without a question; the event log records it as
        // DENY REMEMBERED.
        EXPECT_EQ(waitExit(opener), c.exit);
    }
    // "Always" put the program into the item's string by its full path: a table read lists it.
    EXPECT_EQ(itemPrograms(0), "ALLOWEDTOOL:" + program("tool5") + ":");
    auto events = readEvents();
    EXPECT_TRUE(contains(events, "tool4\tREAD\t" + folder_ + "/a.txt\tDENY ONCE"));
    EXPECT_TRUE(contains(events, "tool2\tREAD\t" + folder_ + "/b.txt\tDENY REMEMBERED"));
}

TEST_F(ProtectedFolder, ConcurrentQuestionsComeOneAtATime) {
    std::vector<pid_t> openers;
    for (const char* file : {"/a.txt", "/b.txt", "/c.txt", "/a.txt"}) {
        openers.push_back(spawn("othertool", folder_ + file, "r"));
        // Each open must be held before the next is spawned, so the daemon sees all four while the
        // first question is unanswered.
        ASSERT_TRUE(waitBlockedOn(openers.back(), folder_ + file));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the daemon queues the last
    std::set<std::string> asked;
    for (int i = 0; i < 3; ++i) {
        auto question = waitQuestion();
        ASSERT_TRUE(question) << "question " << i;
        // A second wait before replying yields the same file again, which shows that a new
        // question never overtakes one still waiting for its answer.
        auto same = waitQuestion(50);
        ASSERT_TRUE(same);
        EXPECT_EQ(std::string(same->FilePath), question->FilePath)
            << "the next question waits for the answer to this one";
        asked.insert(question->FilePath);
        ASSERT_TRUE(reply(*question, AllowOnce));
    }
    // Three distinct files and four openers: one reply to a.txt releases both of its opens, which
    // the zero exit of every opener confirms.
    EXPECT_EQ(asked.size(), 3u) << "the two opens of a.txt by one program share one question";
    EXPECT_FALSE(waitQuestion(200));
    for (pid_t opener : openers)
        EXPECT_EQ(waitExit(opener), 0);
}

TEST_F(ProtectedFolder, EngineDisconnectDeniesHeldOpens) {
    pid_t opener = spawn("othertool", folder_ + "/a.txt", "r");
    ASSERT_TRUE(waitQuestion());
    // Dropping the handle makes the daemon deny the held open with EPERM and log DENY ENGINE GONE,
    // with no reply from the test.
    requests_.reset();  // the engine's question handle closes
    EXPECT_EQ(waitExit(opener, 3000), EPERM);
    EXPECT_TRUE(contains(readEvents(), "othertool\tREAD\t" + folder_ + "/a.txt\tDENY ENGINE GONE"));
}

TEST_F(ProtectedFolder, KilledDaemonLetsHeldOpensPass) {
    pid_t opener = spawn("othertool", folder_ + "/a.txt", "r");
    ASSERT_TRUE(waitQuestion());
    // With the daemon gone, the blocked open succeeds (exit 0) rather than being denied.
    killDaemon(SIGKILL);  // the kernel drops the group and lets every pending open through
    EXPECT_EQ(waitExit(opener, 3000), 0);
}

TEST_F(DaemonTest, UnansweredQuestionIsDeniedAfterTheTimeout) {
    std::string folder = root_ + "/prot";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/a.txt");
    // Unlike the other tests, startDaemon gets 300 here; the open is never answered yet ends in
    // EPERM within 3000 ms and is logged as DENY TIMEOUT.
    ASSERT_NO_FATAL_FAILURE(startDaemon(300));
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    // The item is a wildcard pattern with program string "NOBODY:", so othertool is always asked
    // about a.txt.
    ASSERT_NO_FATAL_FAILURE(applyItems({{upperAscii(folder) + "/*.TXT", "NOBODY:"}}));
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_PROTECT_ON));
    ASSERT_NO_FATAL_FAILURE(listen());
    pid_t opener = spawn("othertool", folder + "/a.txt", "r");
    ASSERT_TRUE(waitQuestion());
    EXPECT_EQ(waitExit(opener, 3000), EPERM);
    EXPECT_TRUE(contains(readEvents(), "othertool\tREAD\t" + folder + "/a.txt\tDENY TIMEOUT"));
}

// No item is applied; only the executable switch is on. Reads of an executable and writes to a
// non-executable pass without a question.
TEST_F(DaemonTest, ExecutableProtectionAsksBeforeCreatingOrChangingExecutables) {
    std::string bin = root_ + "/bin";
    std::filesystem::create_directories(bin);
    writeFile(bin + "/old.exe", "MZ");
    writeFile(bin + "/notes.txt");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_EXE_ON));
    ASSERT_NO_FATAL_FAILURE(listen());

    EXPECT_EQ(run("othertool", bin + "/old.exe", "r"), 0) << "reading an executable is free";
    EXPECT_EQ(run("othertool", bin + "/notes.txt", "w"), 0);
    EXPECT_FALSE(waitQuestion(100));

    struct Case {
        const char* file;
        const char* mode;
        AccessDecision decision;
        int exit;
        bool existsAfter;
    };
    // Mixed-case extensions (.EXE, .dll, .Bat) are all treated as executables. Mode "a2" opens
    // through openat2. A denied creation leaves no file, while a denied write to old.exe leaves it
    // in place.
    const Case cases[] = {
        {"/new.EXE", "c", DenyOnce, EPERM, false},  // the refused creation leaves no file
        {"/new2.dll", "cx", AllowOnce, 0, true},
        {"/new3.Bat", "a2", DenyOnce, EPERM, false},  // openat2
        {"/old.exe", "w", DenyOnce, EPERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pid_t opener = spawn("othertool", bin + c.file, c.mode);
        auto question = waitQuestion();
        ASSERT_TRUE(question);
        EXPECT_EQ(std::string(question->FilePath), bin + c.file);
        // Executable questions belong to no item, so ItemPrograms is empty.
        EXPECT_STREQ(question->ItemPrograms, "") << "executable-file questions carry no string";
        ASSERT_TRUE(reply(*question, c.decision));
        EXPECT_EQ(waitExit(opener), c.exit);
        EXPECT_EQ(std::filesystem::exists(bin + c.file), c.existsAfter);
    }
    EXPECT_TRUE(contains(readEvents(), "othertool\tCREATE\t" + bin + "/new.EXE\tDENY ONCE"));
    // After the executable switch is turned off, creating an .exe returns 0 from run with no
    // question.
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_EXE_OFF));
    EXPECT_EQ(run("othertool", bin + "/new4.exe", "c"), 0);
}

TEST_F(DaemonTest, ARenamedFileLosesItsCachedPass) {
    std::string bin = root_ + "/bin";
    std::filesystem::create_directories(bin);
    writeFile(bin + "/tool.txt");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(engineStartup());
    ASSERT_NO_FATAL_FAILURE(control(IOCTL_CONTROL_EXE_ON));
    ASSERT_NO_FATAL_FAILURE(listen());
    // Twice: the first open caches the file as free of questions, the second uses the cache.
    EXPECT_EQ(run("othertool", bin + "/tool.txt", "w"), 0);
    // The second write is answered from the cache that the first one filled.
    EXPECT_EQ(run("othertool", bin + "/tool.txt", "w"), 0);
    std::filesystem::rename(bin + "/tool.txt", bin + "/tool.exe");
    // The 50 ms pause gives the daemon time to receive the rename and drop tool.txt's cached pass
    // before tool.exe is opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the rename is reported
    pid_t opener = spawn("othertool", bin + "/tool.exe", "w");
    auto question = waitQuestion();
    ASSERT_TRUE(question) << "the cached pass of tool.txt must not cover tool.exe";
    ASSERT_TRUE(reply(*question, DenyOnce));
    EXPECT_EQ(waitExit(opener), EPERM);
}

// Sends 60 connections of 1 to 8 random 32-bit words each to the control socket. Odd rounds start
// with the right magic, so parsing reaches the length fields. At the end the monitor handle must
// still report version 400.
TEST_F(DaemonTest, RandomFramesNeverStopTheDevices) {
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string path = work_ + "/devices/" + VESTRAL_CONTROL_DEVICE;
    for (int round = 0; round < 60; ++round) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies the path with its terminating zero into sun_path.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        std::vector<uint32_t> words(1 + random() % 8);
        for (auto& w : words)
            w = static_cast<uint32_t>(random());
        if (round % 2)
            words[0] = platform::device::kMagic;  // past the magic, into the lengths
        // MSG_NOSIGNAL turns a server that closes early into an EPIPE result instead of a SIGPIPE
        // that would kill the test; the result is ignored on purpose.
        [[maybe_unused]] ssize_t n = ::send(fd, words.data(), words.size() * 4, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char sink[64];
        // Drains replies until recv returns 0 or an error, meaning the server has finished with
        // this connection.
        while (::recv(fd, sink, sizeof(sink), 0) > 0) {
        }
        ::close(fd);
    }
    uint32_t version = 0;
    EXPECT_TRUE(monitor_->control(IOCTL_VESTRAL_GET_VERSION, nullptr, 0, &version, 4));
    EXPECT_EQ(version, 400u);
}

}  // namespace
}  // namespace vestrald
