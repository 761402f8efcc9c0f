#include "filter_driver.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

#include "fake_kernel_filter.h"
#include "fake_tree_walker.h"
#include "file_probe.h"
#include "item_tables.h"

namespace vestrald {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes word(uint32_t value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

Bytes tableBytes(const std::vector<std::pair<std::string, std::string>>& items) {
    auto table = makeItemTable(items);
    const auto* raw = reinterpret_cast<const uint8_t*>(table.get());
    return Bytes(raw, raw + sizeof(ItemTable));
}

class FilterDriverTest : public ::testing::Test {
  protected:
    FakeKernelFilter filter;
    FakeTreeWalker walker;
    FilterDriver driver{filter, walker, DriverSettings{}};
    Connection monitor{1, Device::Monitor, Peer{10, 0, 0}};
    Connection control{2, Device::Control, Peer{10, 0, 0}};
    int event = -1;

    ~FilterDriverTest() override {
        if (event >= 0)
            ::close(event);
    }

    ControlResult request(const Connection& c, uint32_t code, const Bytes& in = {},
                          uint32_t outLen = 0, int passFd = -1) {
        return driver.control(c, code, in, outLen,
                              platform::UniqueFd(passFd >= 0 ? ::dup(passFd) : -1));
    }

    void protect(const std::vector<std::pair<std::string, std::string>>& items) {
        ASSERT_TRUE(request(control, IOCTL_CONTROL_APPLY_ITEMS, tableBytes(items)).ok);
        ASSERT_TRUE(request(control, IOCTL_CONTROL_PROTECT_ON).ok);
        ASSERT_TRUE(request(monitor, IOCTL_VESTRAL_START_CAPTURE, word(1)).ok);
    }

    void listen() {
        event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_TRUE(request(control, IOCTL_CONTROL_SET_QUESTION_EVENT, word(event), 0, event).ok);
    }

    // An open event on `path`; `fd` is the descriptor that stands for the kernel event.
    OpenEvent eventOn(const std::string& path, int& fd) {
        OpenEvent e;
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        filter.forget(fd);
        e.event = PermissionEvent(fd, &filter);
        e.path = path;
        return e;
    }

    // The daemon's own view of a name: the inode `names` lead it to on the fake file system.
    std::function<std::optional<FileFacts>(const std::string&)> lookUpByName() {
        return [this](const std::string& name) -> std::optional<FileFacts> {
            auto found = names.find(name);
            if (found == names.end())
                return std::nullopt;
            FileFacts facts;
            facts.key = {1, found->second};
            return facts;
        };
    }

    // An open by `program`; returns the descriptor that stands for the kernel event. The file
    // is inode `inode` of a fake file system where `names` lead (the daemon's own view).
    std::pair<OpenVerdict, int> open(const std::string& path, const std::string& program,
                                     OpenIntent intent = OpenIntent::Read, uint64_t inode = 0) {
        int fd = -1;
        OpenEvent e = eventOn(path, fd);
        if (inode) {
            FileFacts facts;
            facts.key = {1, inode};
            facts.links = 1;
            e.file = facts;
        }
        e.lookUp = lookUpByName();
        e.programPath = "/usr/bin/" + program;
        e.readIntent = [intent] { return intent; };
        e.at = SteadyClock::now();
        OpenVerdict verdict = driver.onOpen(e);
        return {verdict, fd};
    }
    std::map<std::string, uint64_t> names;

    AccessQuestion fetch() {
        ControlResult r =
            request(control, IOCTL_CONTROL_FETCH_QUESTION, {}, sizeof(AccessQuestion));
        AccessQuestion q{};
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output.size(), sizeof(q));
        std::memcpy(&q, r.output.data(), std::min(r.output.size(), sizeof(q)));
        return q;
    }

    bool reply(AccessQuestion q, AccessDecision decision) {
        q.Decision = decision;
        const auto* raw = reinterpret_cast<const uint8_t*>(&q);
        return request(control, IOCTL_CONTROL_REPLY, Bytes(raw, raw + sizeof(q))).ok;
    }

    std::vector<std::string> eventTexts() {
        ControlResult r =
            request(monitor, IOCTL_VESTRAL_READ_EVENTS, {}, VESTRAL_EVENT_BUFFER_SIZE);
        std::vector<std::string> texts;
        for (size_t at = 0; at + 16 < r.output.size();) {
            std::string text(reinterpret_cast<const char*>(r.output.data() + at + 16));
            at += 16 + ((text.size() + 4) & ~size_t{3});
            texts.push_back(text);
        }
        return texts;
    }

    ItemTable* items(std::unique_ptr<ItemTable>& table) {
        ControlResult r = request(control, IOCTL_CONTROL_GET_ITEMS, {}, sizeof(ItemTable));
        EXPECT_TRUE(r.ok);
        table = std::make_unique<ItemTable>();
        std::memcpy(table.get(), r.output.data(), sizeof(ItemTable));
        return table.get();
    }
};

TEST_F(FilterDriverTest, RequestsAreCheckedAgainstDeviceAndLengths) {
    ControlResult version = request(monitor, IOCTL_VESTRAL_GET_VERSION, {}, 4);
    ASSERT_TRUE(version.ok);
    EXPECT_EQ(version.output, word(400));

    struct Case {
        const Connection* on;
        uint32_t code;
        size_t inLen;
        uint32_t outLen;
        uint32_t error;
    };
    const Case failing[] = {
        {&monitor, IOCTL_VESTRAL_GET_VERSION, 0, 3, EINVAL},
        {&control, IOCTL_VESTRAL_GET_VERSION, 0, 4, ENOTTY},  // monitor code on control
        {&monitor, IOCTL_CONTROL_PROTECT_ON, 0, 0, ENOTTY},
        {&monitor, 0x83000024, 0, 0, ENOTTY},
        {&monitor, IOCTL_VESTRAL_SET_DRIVES, 3, 4, EINVAL},
        {&monitor, IOCTL_VESTRAL_SET_FILTER, 1025, 0, EINVAL},
        {&monitor, IOCTL_VESTRAL_SET_TIME_MODE, 0, 0, EINVAL},
        {&monitor, IOCTL_VESTRAL_START_CAPTURE, 2, 0, EINVAL},
        {&control, IOCTL_CONTROL_GET_ITEMS, 0, sizeof(ItemTable) - 1, EINVAL},
        {&control, IOCTL_CONTROL_FETCH_QUESTION, 0, sizeof(AccessQuestion) - 1, EINVAL},
        {&control, IOCTL_CONTROL_REPLY, sizeof(AccessQuestion) - 1, 0, EINVAL},
        {&control, IOCTL_CONTROL_SET_QUESTION_EVENT, 4, 0, EBADF},  // handle without descriptor
    };
    for (const Case& c : failing) {
        Bytes in(c.inLen, 1);
        ControlResult r = request(*c.on, c.code, in, c.outLen);
        EXPECT_FALSE(r.ok) << std::hex << c.code;
        EXPECT_EQ(r.error, c.error) << std::hex << c.code;
    }
    // A descriptor that is not an eventfd is refused: writing to it could block the driver.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EQ(
        request(control, IOCTL_CONTROL_SET_QUESTION_EVENT, word(pipeFds[1]), 0, pipeFds[1]).error,
        static_cast<uint32_t>(EINVAL));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    ControlResult drives = request(monitor, IOCTL_VESTRAL_SET_DRIVES, word(0x24), 4);
    ASSERT_TRUE(drives.ok);
    EXPECT_EQ(drives.output, word(0x24));
}

// A member of the device group who is not root keeps what the control panel needs; every
// request that changes or weakens protection fails with EPERM and changes nothing.
TEST_F(FilterDriverTest, OnlyRootPeersMayChangeProtection) {
    protect({{"/DATA", "EDITOR:"}});
    listen();
    Connection memberMonitor{3, Device::Monitor, Peer{20, 1000, 1000}};
    Connection memberControl{4, Device::Control, Peer{20, 1000, 1000}};
    int memberEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct Case {
        const Connection* on;
        uint32_t code;
        size_t inLen;
        uint32_t outLen;
        bool allowed;
    };
    const Case cases[] = {
        {&memberMonitor, IOCTL_VESTRAL_GET_VERSION, 0, 4, true},
        {&memberMonitor, IOCTL_VESTRAL_STARTUP, 0, 0, true},
        {&memberControl, IOCTL_CONTROL_GET_ITEMS, 0, sizeof(ItemTable), true},
        {&memberControl, IOCTL_CONTROL_EXE_ON, 0, 0, true},
        {&memberControl, IOCTL_CONTROL_EXE_OFF, 0, 0, true},
        {&memberMonitor, IOCTL_VESTRAL_SET_DRIVES, 4, 4, false},
        {&memberMonitor, IOCTL_VESTRAL_SET_FILTER, sizeof(MonitorFilter), 0, false},
        {&memberMonitor, IOCTL_VESTRAL_SET_TIME_MODE, 1, 0, false},
        {&memberMonitor, IOCTL_VESTRAL_START_CAPTURE, 4, 0, false},
        {&memberMonitor, IOCTL_VESTRAL_STOP_CAPTURE, 0, 0, false},
        {&memberMonitor, IOCTL_VESTRAL_READ_EVENTS, 0, VESTRAL_EVENT_BUFFER_SIZE, false},
        {&memberControl, IOCTL_CONTROL_SET_QUESTION_EVENT, 4, 0, false},
        {&memberControl, IOCTL_CONTROL_FETCH_QUESTION, 0, sizeof(AccessQuestion), false},
        {&memberControl, IOCTL_CONTROL_REPLY, sizeof(AccessQuestion), 0, false},
        {&memberControl, IOCTL_CONTROL_FOLLOW_UP, sizeof(AccessQuestion), 0, false},
        {&memberControl, IOCTL_CONTROL_APPLY_ITEMS, sizeof(ItemTable), 0, false},
        {&memberControl, IOCTL_CONTROL_PROTECT_ON, 0, 0, false},
        {&memberControl, IOCTL_CONTROL_PROTECT_OFF, 0, 0, false},
        {&memberControl, IOCTL_CONTROL_CLEAR_ITEMS, 0, 0, false},
    };
    for (const Case& c : cases) {
        Bytes in(c.inLen, 0);
        if (c.code == IOCTL_CONTROL_SET_QUESTION_EVENT)
            in = word(static_cast<uint32_t>(memberEvent));
        ControlResult r = request(*c.on, c.code, in, c.outLen, memberEvent);
        EXPECT_EQ(r.ok, c.allowed) << std::hex << c.code;
        EXPECT_EQ(r.error, c.allowed ? 0u : uint32_t{EPERM}) << std::hex << c.code;
    }
    ::close(memberEvent);
    // Nothing changed: the items, protection and the engine's question event are as they were.
    auto [verdict, fd] = open("/data/secret", "cat");
    EXPECT_EQ(verdict, OpenVerdict::Taken);
    AccessQuestion q = fetch();
    EXPECT_EQ(q.Valid, 1u) << "the engine still gets the question";
    EXPECT_STREQ(q.ItemName, "/DATA");
}

// The engine is the connection that handed over the question event, until it withdraws it or
// its connection closes.
TEST_F(FilterDriverTest, TheEngineIsWhoHandedOverTheQuestionEvent) {
    std::vector<pid_t> engines;
    driver.setEngineHook([&](pid_t pid) { engines.push_back(pid); });
    listen();
    ASSERT_TRUE(request(control, IOCTL_CONTROL_SET_QUESTION_EVENT, word(0)).ok);
    listen();
    Connection other{5, Device::Control, Peer{30, 0, 0}};
    driver.connectionClosed(other);
    driver.connectionClosed(control);
    EXPECT_EQ(engines, (std::vector<pid_t>{10, 0, 10, 0}));
}

TEST_F(FilterDriverTest, ChangesReconfigureMarksAndDropTheCache) {
    ASSERT_TRUE(request(monitor, IOCTL_VESTRAL_SET_DRIVES, word(0x4), 4).ok);
    EXPECT_EQ(filter.configured.back(), std::make_pair(0x4u, false)) << "nothing to guard yet";
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    EXPECT_EQ(filter.configured.back(), std::make_pair(0x4u, true));
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_OFF).ok);
    ASSERT_TRUE(request(control, IOCTL_CONTROL_PROTECT_ON).ok);
    EXPECT_EQ(filter.configured.back(), std::make_pair(0x4u, false)) << "protection, no items";
    int flushes = filter.flushes;
    ASSERT_TRUE(request(control, IOCTL_CONTROL_APPLY_ITEMS, tableBytes({{"/D", "A:"}})).ok);
    EXPECT_EQ(filter.configured.back(), std::make_pair(0x4u, true));
    EXPECT_EQ(filter.flushes, flushes + 1);
    ASSERT_TRUE(request(control, IOCTL_CONTROL_CLEAR_ITEMS).ok);
    EXPECT_EQ(filter.configured.back(), std::make_pair(0x4u, false));
}

TEST_F(FilterDriverTest, OpensArePassedCachedOrHeld) {
    protect({{"/DATA", "EDITOR:"}});
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    EXPECT_EQ(open("/other/file", "cat").first, OpenVerdict::AllowAndCache);
    EXPECT_EQ(open("/data/file", "editor").first, OpenVerdict::Allow);
    EXPECT_EQ(open("/other/tool.exe", "cat", OpenIntent::Read).first, OpenVerdict::Allow);

    // Held, but no engine listens: denied at once and recorded.
    auto [verdict, fd] = open("/data/file", "cat");
    EXPECT_EQ(verdict, OpenVerdict::Taken);
    EXPECT_EQ(filter.answersFor(fd), std::vector<bool>{false});
    EXPECT_EQ(eventTexts(), std::vector<std::string>{"cat\tREAD\t/data/file\tDENY NO ENGINE"});

    listen();
    auto [created, exeFd] = open("/other/new.dll", "cp", OpenIntent::Create);
    EXPECT_EQ(created, OpenVerdict::Taken);
    EXPECT_TRUE(filter.answersFor(exeFd).empty()) << "waits for the engine";
    AccessQuestion q = fetch();
    EXPECT_EQ(q.Valid, 1u);
    EXPECT_STREQ(q.FilePath, "/other/new.dll");
    EXPECT_STREQ(q.Process, "/usr/bin/cp");
    EXPECT_STREQ(q.ItemPrograms, "") << "an executable-file question";
    ASSERT_TRUE(reply(q, DenyOnce));
    EXPECT_EQ(filter.answersFor(exeFd), std::vector<bool>{false});
    EXPECT_EQ(eventTexts(), std::vector<std::string>{"cp\tCREATE\t/other/new.dll\tDENY ONCE"});

    // Protection off: the items no longer matter and the file may be cached.
    ASSERT_TRUE(request(control, IOCTL_CONTROL_PROTECT_OFF).ok);
    EXPECT_EQ(open("/data/file", "cat").first, OpenVerdict::AllowAndCache);
}

// The opener's program is read, and whether it is exempt asked, only where the decision depends
// on them: an open of a file that no item covers and with no executable name passes without
// either, and only an open that would be held asks about exemption.
TEST_F(FilterDriverTest, WhoOpensIsLookedUpOnlyWhereTheDecisionDependsOnIt) {
    protect({{"/DATA", "EDITOR:"}});
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    listen();
    struct Case {
        const char* path;
        const char* program;
        bool exempt;
        OpenVerdict verdict;
        int programReads, exemptAsks;
    };
    const Case cases[] = {
        {"/other/file", "cat", false, OpenVerdict::AllowAndCache, 0, 0},
        {"/other/file", "cat", true, OpenVerdict::AllowAndCache, 0, 0},
        {"/data/file", "editor", false, OpenVerdict::Allow, 1, 0},
        {"/data/file", "cat", true, OpenVerdict::Allow, 1, 1},
        {"/other/tool.exe", "cp", true, OpenVerdict::Allow, 1, 1},
        {"/data/file", "cat", false, OpenVerdict::Taken, 1, 1},
    };
    for (const Case& c : cases) {
        int programReads = 0, exemptAsks = 0;
        int fd = -1;
        OpenEvent e = eventOn(c.path, fd);
        std::string program = std::string("/usr/bin/") + c.program;
        e.readProgram = [&] {
            ++programReads;
            return program;
        };
        e.isExempt = [&](const std::string& path) {
            ++exemptAsks;
            EXPECT_EQ(path, program);
            return c.exempt;
        };
        e.readIntent = [] { return OpenIntent::Create; };
        EXPECT_EQ(driver.onOpen(e), c.verdict) << c.program << " opens " << c.path;
        EXPECT_EQ(programReads, c.programReads) << c.program << " opens " << c.path;
        EXPECT_EQ(exemptAsks, c.exemptAsks) << c.program << " opens " << c.path;
    }
    AccessQuestion q = fetch();
    EXPECT_STREQ(q.Process, "/usr/bin/cat") << "the held open shows the program read on demand";
    reply(q, DenyOnce);
}

TEST_F(FilterDriverTest, EachDecisionDoesWhatItSays) {
    struct Case {
        AccessDecision decision;
        bool allowed;
        int askedAgain;  // 1 asked again, 0 remembered (answer given without a question)
        bool listed;     // the program appears in the item's string afterwards
    };
    const Case cases[] = {
        {AllowOnce, true, 1, false},         {DenyOnce, false, 1, false},
        {AllowUntilRestart, true, 0, false}, {DenyUntilRestart, false, 0, false},
        {AllowAlways, true, 0, true},
    };
    protect({{"/DATA", "EDITOR:"}});
    listen();
    for (const Case& c : cases) {
        std::string program = "prog" + std::to_string(c.decision);
        auto [verdict, fd] = open("/data/secret", program);
        ASSERT_EQ(verdict, OpenVerdict::Taken);
        AccessQuestion q = fetch();
        ASSERT_EQ(q.Valid, 1u);
        ASSERT_TRUE(reply(q, c.decision));
        EXPECT_EQ(filter.answersFor(fd), std::vector<bool>{c.allowed}) << c.decision;

        auto [again, againFd] = open("/data/other", program);
        if (c.listed) {
            EXPECT_EQ(again, OpenVerdict::Allow) << "now a permitted program";
        } else if (c.askedAgain) {
            EXPECT_EQ(fetch().Valid, 1u) << c.decision;
            ASSERT_TRUE(reply(fetch(), DenyOnce));
        } else {
            EXPECT_EQ(fetch().Valid, 0u) << c.decision;
            EXPECT_EQ(filter.answersFor(againFd), std::vector<bool>{c.allowed}) << c.decision;
        }
    }
    std::unique_ptr<ItemTable> table;
    ItemTable* back = items(table);
    EXPECT_EQ(std::string(back->Items[0].Programs, back->Items[0].ProgramsLength),
              "EDITOR:/usr/bin/prog5:");
    // A late reply to a settled question succeeds (the engine's thread would end on a failure).
    AccessQuestion stale{};
    stale.Reserved1[0] = 99;
    EXPECT_TRUE(reply(stale, AllowOnce));
}

TEST_F(FilterDriverTest, WithdrawalDeniesHeldOpensAndARefusedCreationLeavesNoFile) {
    protect({{"/DATA", "EDITOR:"}});
    listen();
    auto [verdict, fd] = open("/data/secret", "cat");
    ASSERT_EQ(verdict, OpenVerdict::Taken);
    ASSERT_TRUE(request(control, IOCTL_CONTROL_SET_QUESTION_EVENT, word(0)).ok);
    EXPECT_EQ(filter.answersFor(fd), std::vector<bool>{false});

    char folder[] = "/tmp/vestrald-created-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    std::string path = std::string(folder) + "/new.exe";
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    listen();
    OpenEvent e;
    e.event = PermissionEvent(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644), &filter);
    e.path = path;
    e.file = factsOfDescriptor(e.event.fd());
    e.now = ::time(nullptr);
    e.programPath = "/usr/bin/cp";
    e.readIntent = [] { return OpenIntent::Create; };
    e.readOpener = [] { return Opener{::getpid(), ::getuid(), ::geteuid()}; };
    // The file is gone by the time the opener learns of the refusal: a touch would otherwise
    // set the times of the name it finds and succeed.
    bool goneAtAnswer = false;
    filter.onAnswer = [&](int, bool) {
        struct stat info;
        goneAtAnswer = ::stat(path.c_str(), &info) != 0;
    };
    ASSERT_EQ(driver.onOpen(e), OpenVerdict::Taken);
    ASSERT_TRUE(reply(fetch(), DenyOnce));
    filter.onAnswer = nullptr;
    struct stat info;
    EXPECT_NE(::stat(path.c_str(), &info), 0) << "the refused creation's empty file is gone";
    EXPECT_TRUE(goneAtAnswer) << "removed before the answer";
    ::rmdir(folder);
}

// A creation is judged by the time the daemon received the held open. A file born then is the
// open's own however long the question takes, and a file created exclusively needs no clock at
// all; a file found empty but born long before the open was held is left alone.
TEST_F(FilterDriverTest, ARefusedCreationIsJudgedByTheTimeItWasHeld) {
    char folder[] = "/tmp/vestrald-created-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    listen();
    struct Case {
        const char* why;
        int64_t heldAfterBirth;  // seconds from the file's birth to the held open's arrival
        OpenCall call;
        bool removed;
    };
    OpenCall exclusive(OpenIntent::Create);
    exclusive.exclusive = true;
    const Case cases[] = {
        {"held at once", 0, OpenCall(OpenIntent::Create), true},
        {"born long before it was held", 60, OpenCall(OpenIntent::Create), false},
        {"exclusive, judged late", 60, exclusive, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string path = std::string(folder) + "/new" + std::to_string(n++) + ".exe";
        OpenEvent e;
        e.event =
            PermissionEvent(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644), &filter);
        e.path = path;
        e.file = factsOfDescriptor(e.event.fd());
        ASSERT_TRUE(e.file);
        e.now = e.file->bornAt.value_or(e.file->changedAt) + c.heldAfterBirth;
        e.programPath = "/usr/bin/cp";
        e.readIntent = [call = c.call] { return call; };
        e.readOpener = [] { return Opener{::getpid(), ::getuid(), ::geteuid()}; };
        ASSERT_EQ(driver.onOpen(e), OpenVerdict::Taken);
        // The answer comes whenever it comes: nothing of the judgement waits for it.
        ASSERT_TRUE(reply(fetch(), DenyOnce));
        struct stat info;
        EXPECT_EQ(::stat(path.c_str(), &info) != 0, c.removed);
        ::unlink(path.c_str());
    }
    ::rmdir(folder);
}

// With executable protection on, besides the names: writing an existing program (an execute
// bit, ELF or script content) and creating a file with a mode that asks for an execute bit are
// asked about; reading or running one never is, and no such file is cached.
TEST_F(FilterDriverTest, ProgramsAsLinuxKnowsThemAreProtected) {
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    listen();
    struct Case {
        const char* why;
        uint32_t mode;
        uint64_t size;
        std::string head;
        bool fresh;  // born just before it was held, and the opener's
        OpenCall call;
        OpenVerdict verdict;
    };
    OpenCall createX(OpenIntent::Create);
    createX.executableMode = true;
    OpenCall createPlain(OpenIntent::Create);
    createPlain.executableMode = false;
    const std::string elf(
        "\x7f"
        "ELF",
        4);
    const Case cases[] = {
        {"write a program", 0755, 100, elf, false, OpenIntent::Write, OpenVerdict::Taken},
        {"read a program", 0755, 100, elf, false, OpenIntent::Read, OpenVerdict::Allow},
        {"write an ELF without execute bits", 0644, 100, elf, false, OpenIntent::Write,
         OpenVerdict::Taken},
        {"write a script", 0600, 100, "#!/b", false, OpenIntent::Write, OpenVerdict::Taken},
        {"read a script", 0600, 100, "#!/b", false, OpenIntent::Read, OpenVerdict::Allow},
        {"flags unknown on a program", 0700, 100, elf, false, OpenIntent::Unknown,
         OpenVerdict::Taken},
        {"write text", 0644, 100, "text", false, OpenIntent::Write, OpenVerdict::AllowAndCache},
        {"create with an execute bit in the mode", 0644, 0, "", true, createX, OpenVerdict::Taken},
        {"create without one", 0644, 0, "", true, createPlain, OpenVerdict::AllowAndCache},
        {"create, mode unreadable", 0644, 0, "", true, OpenIntent::Unknown, OpenVerdict::Taken},
        {"an old empty file", 0644, 0, "", false, createX, OpenVerdict::AllowAndCache},
    };
    const int64_t now = 1700000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int fd = -1;
        OpenEvent e = eventOn("/home/u/build/tool", fd);
        FileFacts facts;
        facts.key = {1, 77};
        facts.regular = true;
        facts.links = 1;
        facts.mode = c.mode;
        facts.size = c.size;
        facts.owner = 1000;
        facts.bornAt = c.fresh ? now : now - 3600;
        facts.changedAt = *facts.bornAt;
        e.file = facts;
        e.now = now;
        int headReads = 0;
        e.readHead = [&] { return ++headReads, c.head; };
        e.programPath = "/usr/bin/cc";
        e.readIntent = [call = c.call] { return call; };
        e.readOpener = [] { return Opener{4242, 1000, 1000}; };
        EXPECT_EQ(driver.onOpen(e), c.verdict);
        EXPECT_LE(headReads, 1);
        if (c.verdict == OpenVerdict::Taken) {
            AccessQuestion q = fetch();
            EXPECT_STREQ(q.FilePath, "/home/u/build/tool");
            EXPECT_STREQ(q.ItemPrograms, "") << "an executable-file question";
            ASSERT_TRUE(reply(q, DenyOnce));
            EXPECT_EQ(filter.answersFor(fd), std::vector<bool>{false});
        }
    }
}

// Root's programs by mode or content pass (the package manager writes programs all day); its
// executable names are still asked about, and an opener that could not be read is no root.
TEST_F(FilterDriverTest, RootWritesProgramsButNotExecutableNamesUnasked) {
    ASSERT_TRUE(request(control, IOCTL_CONTROL_EXE_ON).ok);
    listen();
    struct Case {
        const char* why;
        const char* path;
        Opener opener;
        OpenVerdict verdict;
    };
    const Case cases[] = {
        {"root writes a program", "/usr/bin/tool", Opener{4242, 0, 0}, OpenVerdict::Allow},
        {"root writes an executable name", "/srv/setup.exe", Opener{4242, 0, 0},
         OpenVerdict::Taken},
        {"a user writes a program", "/usr/bin/tool", Opener{4242, 1000, 1000}, OpenVerdict::Taken},
        {"set-user-ID root run by a user", "/usr/bin/tool", Opener{4242, 1000, 0},
         OpenVerdict::Taken},
        {"an opener that could not be read", "/usr/bin/tool", Opener{}, OpenVerdict::Taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int fd = -1;
        OpenEvent e = eventOn(c.path, fd);
        FileFacts facts;
        facts.key = {1, 78};
        facts.regular = true;
        facts.links = 1;
        facts.mode = 0755;
        facts.size = 100;
        facts.owner = 0;
        facts.bornAt = 1700000000 - 3600;
        facts.changedAt = *facts.bornAt;
        e.file = facts;
        e.now = 1700000000;
        e.programPath = "/usr/bin/dpkg";
        e.readIntent = [] { return OpenCall(OpenIntent::Write); };
        e.readOpener = [opener = c.opener] { return opener; };
        EXPECT_EQ(driver.onOpen(e), c.verdict);
        if (c.verdict == OpenVerdict::Taken) {
            ASSERT_TRUE(reply(fetch(), DenyOnce));
            EXPECT_EQ(filter.answersFor(fd), std::vector<bool>{false});
        }
    }
}

// An open under a name no item covers (a hard link, a bind mount or an overlay in another
// namespace, a file handle) of a file that is protected under another name: judged and asked
// as an open of the protected path, never cached.
TEST_F(FilterDriverTest, AProtectedFileIsJudgedByItsProtectedNameWhateverPathOpensIt) {
    walker.addFolder("/data");
    walker.addFile("/data/secret", 42);
    walker.addFile("/data/other", 43);
    walker.addFile("/elsewhere/free", 44);
    names = {{"/data/secret", 42}, {"/data/other", 43}};
    protect({{"/DATA", "EDITOR:"}});
    listen();
    for (const char* path : {"/home/u/link", "/secret", "/", "/home/u/mnt/secret"}) {
        SCOPED_TRACE(path);
        auto [verdict, fd] = open(path, "cat", OpenIntent::Read, 42);
        ASSERT_EQ(verdict, OpenVerdict::Taken);
        AccessQuestion q = fetch();
        EXPECT_STREQ(q.FilePath, "/data/secret") << "the question shows the protected path";
        EXPECT_STREQ(q.ItemName, "/DATA");
        ASSERT_TRUE(reply(q, DenyOnce));
        EXPECT_EQ(filter.answersFor(fd), std::vector<bool>{false});
    }
    EXPECT_EQ(open("/home/u/link", "editor", OpenIntent::Read, 42).first, OpenVerdict::Allow)
        << "permitted, but not cached: the pass would hold for every name";
    EXPECT_EQ(open("/elsewhere/free", "cat", OpenIntent::Read, 44).first,
              OpenVerdict::AllowAndCache);

    // A name that leads elsewhere now (removed, reused) is stale: forgotten, and not used.
    names.erase("/data/other");
    EXPECT_EQ(open("/tmp/x", "cat", OpenIntent::Read, 43).first, OpenVerdict::AllowAndCache);
    names["/data/other"] = 43;
    EXPECT_EQ(open("/tmp/x", "cat", OpenIntent::Read, 43).first, OpenVerdict::AllowAndCache)
        << "the stale name stays forgotten until the index learns it again";

    ASSERT_TRUE(request(control, IOCTL_CONTROL_PROTECT_OFF).ok);
    EXPECT_EQ(open("/home/u/link", "cat", OpenIntent::Read, 42).first, OpenVerdict::AllowAndCache);
}

// The indexed protected files, and no other, have their truncates held. A truncate(2) passes
// for the item's permitted programs, exempt processes and remembered allowances, and is refused
// (without a question) for any other program, under whatever name it reaches the file; reads and
// writes through descriptors pass; a file no item covers is released from the hold.
TEST_F(FilterDriverTest, TruncatesOfProtectedFilesAreHeldAndJudged) {
    walker.addFolder("/data");
    walker.addFile("/data/secret", 42);
    walker.addFile("/elsewhere/free", 44);
    names = {{"/data/secret", 42}};
    protect({{"/DATA", "EDITOR:"}});
    listen();
    EXPECT_EQ(filter.truncatesHeld, std::vector<std::string>{"secret"});
    // A file that appears under the item is held as it is indexed; one elsewhere is not.
    walker.addFile("/data/new", 45);
    driver.pathChanged({"", "/data/new", -1, "new", false});
    driver.pathChanged({"", "/elsewhere/other", -1, "other", false});
    EXPECT_EQ(filter.truncatesHeld, (std::vector<std::string>{"secret", "new"}));

    int programReads = 0;
    auto judge = [&](const std::string& path, uint64_t inode, const std::string& program,
                     bool truncate, bool exempt = false) {
        TruncateEvent e;
        e.path = path;
        FileFacts facts;
        facts.key = {1, inode};
        facts.links = 1;
        e.file = facts;
        e.lookUp = lookUpByName();
        e.isTruncate = [truncate] { return truncate; };
        e.readProgram = [&programReads, program] {
            ++programReads;
            return "/usr/bin/" + program;
        };
        e.isExempt = [exempt](const std::string&) { return exempt; };
        return driver.judgeTruncate(e);
    };
    struct Case {
        const char* name;
        std::string path;
        uint64_t inode;
        const char* program;
        bool truncate;
        bool exempt;
        TruncateVerdict verdict;
        const char* entry;  // the event entry of a refusal
    };
    const Case cases[] = {
        {"unpermitted", "/data/secret", 42, "truncate", true, false, TruncateVerdict::Refuse,
         "truncate\tWRITE\t/data/secret\tDENY TRUNCATE"},
        {"through another name", "/home/u/link", 42, "truncate", true, false,
         TruncateVerdict::Refuse, "truncate\tWRITE\t/data/secret\tDENY TRUNCATE"},
        {"permitted program", "/data/secret", 42, "editor", true, false, TruncateVerdict::Allow,
         nullptr},
        {"exempt process", "/data/secret", 42, "truncate", true, true, TruncateVerdict::Allow,
         nullptr},
        {"read through a descriptor", "/data/secret", 42, "cat", false, false,
         TruncateVerdict::Allow, nullptr},
        {"under no item", "/elsewhere/free", 44, "truncate", true, false,
         TruncateVerdict::AllowAndRelease, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eventTexts();
        TruncateDecision decision = judge(c.path, c.inode, c.program, c.truncate, c.exempt);
        EXPECT_EQ(decision.verdict, c.verdict);
        if (decision.verdict == TruncateVerdict::Refuse)
            driver.truncateRefused(decision);
        EXPECT_EQ(eventTexts(),
                  c.entry ? std::vector<std::string>{c.entry} : std::vector<std::string>{});
    }
    EXPECT_EQ(fetch().Valid, 0u) << "a truncate is never asked about";

    // What no item covers, and what is not a truncate, is let through without reading the
    // program.
    programReads = 0;
    judge("/elsewhere/free", 44, "truncate", true);
    judge("/data/secret", 42, "cat", false);
    EXPECT_EQ(programReads, 0);

    // An allowance remembered for the program and the item lets its truncates through.
    auto [verdict, fd] = open("/data/secret", "cat");
    ASSERT_EQ(verdict, OpenVerdict::Taken);
    ASSERT_TRUE(reply(fetch(), AllowUntilRestart));
    EXPECT_EQ(judge("/data/secret", 42, "cat", true).verdict, TruncateVerdict::Allow);
    EXPECT_EQ(judge("/data/secret", 42, "dd", true).verdict, TruncateVerdict::Refuse);

    // Protection off: every hold is released, lazily or all at once with the items.
    ASSERT_TRUE(request(control, IOCTL_CONTROL_PROTECT_OFF).ok);
    EXPECT_EQ(judge("/data/secret", 42, "dd", true).verdict, TruncateVerdict::AllowAndRelease);
    EXPECT_TRUE(filter.truncatesHeld.empty());
}

// Name changes keep the index current and drop the cached passes of what moved under an item
// or took an executable name, and nothing else.
TEST_F(FilterDriverTest, NameChangesUpdateTheIndexAndDropThePassesOfWhatMoved) {
    walker.addFolder("/data");
    walker.addFile("/data/secret", 42);
    protect({{"/DATA/*.TXT", "EDITOR:"}, {"/DATA/SECRET", "EDITOR:"}});
    listen();
    auto askedAbout = [&](uint64_t inode) -> std::string {
        names.clear();
        for (auto [name, key] : std::map<std::string, uint64_t>{
                 {"/data/secret", 42}, {"/data/docs/a.txt", 50}, {"/data/docs/b.bin", 51}})
            names[name] = key;
        auto [verdict, fd] = open("/mnt/x", "cat", OpenIntent::Read, inode);
        if (verdict != OpenVerdict::Taken)
            return "";
        AccessQuestion q = fetch();
        reply(q, DenyOnce);
        return q.FilePath;
    };
    EXPECT_EQ(askedAbout(42), "/data/secret");
    EXPECT_EQ(askedAbout(50), "") << "not under the item yet";

    // A folder moved in: indexed, and the cached passes of the files it brought are dropped.
    walker.addFolder("/data/docs");
    walker.addFile("/data/docs/a.txt", 50);
    walker.addFile("/data/docs/b.bin", 51);
    int changes = filter.changes;
    driver.pathChanged({"/home/u/docs", "/data/docs", -1, "docs", true});
    EXPECT_EQ(askedAbout(50), "/data/docs/a.txt");
    EXPECT_EQ(askedAbout(51), "") << "b.bin is under no item";
    EXPECT_EQ(filter.forgotten, std::vector<std::string>{"a.txt"});
    EXPECT_GT(filter.changes, changes) << "nothing is cached while the index changes";

    // Moved out again, or deleted: forgotten.
    driver.pathChanged({"/data/docs", "/home/u/docs", -1, "docs", true});
    EXPECT_EQ(askedAbout(50), "");
    driver.pathChanged({"/data/secret", "", -1, "", false});
    EXPECT_EQ(askedAbout(42), "");

    // A file that takes an executable name loses its cached pass, wherever it is; where its
    // folder cannot be opened, the whole cache goes.
    filter.forgotten.clear();
    changes = filter.changes;
    platform::UniqueFd tmp(::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC));
    driver.pathChanged({"/tmp/tool.txt", "/tmp/tool.exe", tmp.get(), "tool.exe", false});
    EXPECT_EQ(filter.forgotten, std::vector<std::string>{"tool.exe"});
    int flushes = filter.flushes;
    driver.pathChanged({"/tmp/tool2.txt", "/tmp/tool2.exe", -1, "tool2.exe", false});
    EXPECT_EQ(filter.flushes, flushes + 1);
    // Changes elsewhere cost nothing.
    driver.pathChanged({"/tmp/a", "/tmp/b", -1, "b", false});
    driver.pathChanged({"", "/var/log/x", -1, "x", false});
    EXPECT_EQ(filter.forgotten.size(), 1u);
    EXPECT_EQ(filter.changes, changes + 2);
}

// A move too large to walk within the budget drops every cached pass, since the files the walk
// did not reach may carry one; a move that can be walked drops only the passes it meets.
TEST_F(FilterDriverTest, AMoveTooLargeToWalkDropsEveryPass) {
    DriverSettings settings;
    settings.walkBudget = 8;
    FilterDriver small(filter, walker, settings);
    ASSERT_TRUE(small
                    .control(control, IOCTL_CONTROL_APPLY_ITEMS, tableBytes({{"/DATA", "A:"}}), 0,
                             platform::UniqueFd())
                    .ok);
    ASSERT_TRUE(small.control(control, IOCTL_CONTROL_PROTECT_ON, {}, 0, platform::UniqueFd()).ok);
    walker.addFolder("/data/few");
    for (int i = 0; i < 3; ++i)
        walker.addFile("/data/few/f" + std::to_string(i), 60 + i);
    walker.addFolder("/data/many");
    for (int i = 0; i < 20; ++i)
        walker.addFile("/data/many/f" + std::to_string(i), 70 + i);

    int flushes = filter.flushes;
    small.pathChanged({"/home/few", "/data/few", -1, "few", true});
    EXPECT_EQ(filter.flushes, flushes);
    EXPECT_EQ(filter.forgotten.size(), 3u);
    small.pathChanged({"/home/many", "/data/many", -1, "many", true});
    EXPECT_EQ(filter.flushes, flushes + 1);
}

}  // namespace
}  // namespace vestrald
