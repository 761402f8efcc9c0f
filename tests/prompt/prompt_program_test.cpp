// cvprompt's two modes end to end: the --socket-fd round trip through a socket pair, the agent
// against a listening socket that plays the engine, and the program itself for what needs no
// human (a bad command line, a bad request, SIGTERM). Dialogs are answered through the
// presenter's hook.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/unique_fd.h"
#include "prompt/agent_connection.h"
#include "prompt/command_line.h"
#include "prompt/prompt_agent.h"
#include "prompt/prompt_presenter.h"
#include "prompt/request_io.h"
#include "prompt_requests.h"
#include "temp_dir.h"

using namespace corvantis::prompt;
using namespace std::chrono_literals;
using platform::UniqueFd;
using prompt_test::makeRequest;

namespace {

// One valid message shared by every test that only needs some question text.
const std::string kMessage = prompt_test::protectedFileMessage("python3.11", "/home/anna/a.ods");

// A connected stream pair: engine is the side the test plays, and prompt is the side handed to the
// code under test. If socketpair fails, neither is reset, and the sends that follow fail.
struct SocketPair {
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            engine.reset(fds[0]);
            prompt.reset(fds[1]);
        }
    }
    UniqueFd engine;
    UniqueFd prompt;
};

// A zero timeout makes this a non-blocking check. poll returns 1 for any event on the descriptor:
// data, a pending connection on a listener, or a hang-up. So a closed peer also counts as
// readable.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Bytes sent on `fd` that the peer has not read yet.
int unreadBytes(int fd) {
    // SIOCOUTQ reports the bytes still queued on the sending side of a Unix stream socket, which
    // are those the peer has not read yet; -1 marks a failed ioctl.
    int bytes = -1;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

bool sendRecord(int fd, const void* data, size_t size) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE, and a short send
    // counts as failure too.
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool receiveAnswer(int fd, PromptAnswer* answer) {
    // MSG_WAITALL waits for the whole answer, so a peer that closes early, or an error, returns
    // false rather than a partial record.
    return ::recv(fd, answer, sizeof(*answer), MSG_WAITALL) == sizeof(*answer);
}

// What the hook does with each dialog.
using Answering = std::function<void(WarningDialog&)>;

// Builds a hook that clicks the until-restart box if clearUntil is set, then the remember box if
// tickRemember is set, then Allow. Each click toggles a box, so the outcome depends on how the
// request ticked it.
Answering clickAllow(bool clearUntil = false, bool tickRemember = false) {
    return [=](WarningDialog& dialog) {
        if (clearUntil)
            QTest::mouseClick(dialog.untilRestartBox(), Qt::LeftButton);
        if (tickRemember)
            QTest::mouseClick(dialog.rememberBox(), Qt::LeftButton);
        QTest::mouseClick(dialog.allowButton(), Qt::LeftButton);
    };
}

// The engine's end of the prompt socket: listens at a temporary path.
class FakeEngineSocket {
  public:
    // Binds and listens at path with a backlog of 4. On any failure the listener is reset, so
    // listening() reports false. strncpy leaves the last byte of sun_path as the zero from
    // address{}, so a path that is too long is truncated, never left unterminated.
    explicit FakeEngineSocket(const std::string& path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_.get(), 4) != 0)
            listener_.reset();
    }
    bool listening() const { return listener_.valid(); }
    // True while a connection waits on the listener, meaning the agent has connected and has not
    // been accepted yet.
    bool agentWaiting() const { return readable(listener_.get()); }
    UniqueFd accept() {
        // Wraps whatever accept4 returns, which is -1 on failure; callers check it with QVERIFY.
        return UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

  private:
    std::string path_;
    UniqueFd listener_;
};

}  // namespace

class PromptProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void socketFdRoundTrip_data();
    void socketFdRoundTrip();
    void oneDialogAtATime();
    void agentAnswersQuestionsAndComesBackAfterTheEngineWent();
    void agentAsksOneQuestionAtATime();
    void agentStandingByTellsWhyAndAnswersOnceAsked();
    void agentTellsARefusalOnceAndKeepsTrying();
    void agentDropsAMalformedRequestAndConnectsAgain();
    void agentClosesTheDialogWhenTheEngineGoes();
    void programRejectsABadCommandLine();
    void programShowsNoDialogForABadRequest_data();
    void programShowsNoDialogForABadRequest();
    void agentProgramEndsCleanlyOnSigterm();

  private:
    // Gives each test its own socket path through file(), so tests do not share a listener.
    TempDir temp_;
};

// Each row says whether the remember box is hidden, which boxes the hook clicks, and which
// untilRestart and remember bytes the answer must carry. The hidden row clears the until box but
// does not tick remember, so both bytes are 0.
void PromptProgramTest::socketFdRoundTrip_data() {
    QTest::addColumn<bool>("hideRemember");
    QTest::addColumn<bool>("clearUntil");
    QTest::addColumn<bool>("tickRemember");
    QTest::addColumn<uint>("untilOut");
    QTest::addColumn<uint>("rememberOut");
    QTest::newRow("allow until restart") << false << false << false << 1u << 0u;
    QTest::newRow("allow always") << false << true << true << 0u << 1u;
    QTest::newRow("executable: remember hidden") << true << true << false << 0u << 0u;
}

// Plays both sides in one process. The test sends a request on the engine end, reads and checks it
// with readRequest as the program does, and answers through a presenter whose hook clicks. It then
// reads the answer the engine end received.
void PromptProgramTest::socketFdRoundTrip() {
    QFETCH(bool, hideRemember);
    QFETCH(bool, clearUntil);
    QFETCH(bool, tickRemember);
    QFETCH(uint, untilOut);
    QFETCH(uint, rememberOut);
    SocketPair pair;
    PromptRequest request = makeRequest(31, kMessage, hideRemember, true, false);
    QVERIFY(sendRecord(pair.engine.get(), &request, sizeof(request)));

    // What cvprompt --socket-fd does: read and check, ask, write back.
    ReadResult read = readRequest(pair.prompt.get(), 5s);
    QCOMPARE(int(read.outcome), int(ReadOutcome::Question));
    QString shownTitle;
    // The hook checks the shown dialog and also answers it, so no event loop or user is needed.
    PromptPresenter presenter({}, [&](WarningDialog& dialog) {
        shownTitle = dialog.windowTitle();
        QCOMPARE(dialog.rememberBox()->isHidden(), hideRemember);
        clickAllow(clearUntil, tickRemember)(dialog);
    });
    QVERIFY(answerOnSocket(pair.prompt.get(), read.question, presenter));
    QCOMPARE(shownTitle, QStringLiteral("Corvantis warning"));

    PromptAnswer answer{};
    QVERIFY(receiveAnswer(pair.engine.get(), &answer));
    QCOMPARE(answer.magic, kPromptAnswerMagic);
    QCOMPARE(answer.version, kPromptProtocolVersion);
    QCOMPARE(answer.sequence, 31u);
    QCOMPARE(answer.result, uint32_t(kPromptAllow));
    QCOMPARE(uint(answer.untilRestart), untilOut);
    QCOMPARE(uint(answer.remember), rememberOut);
}

// The presenter holds at most one dialog. A second ask while it is busy returns false and opens no
// window. withdraw closes the open dialog without calling its callback, and afterwards ask
// succeeds again.
void PromptProgramTest::oneDialogAtATime() {
    PromptPresenter presenter;
    PromptQuestion question;
    question.message = QByteArrayLiteral("one");
    int closed = 0;
    QVERIFY(presenter.ask(question, [&](const DialogOutcome&) { ++closed; }));
    QVERIFY(presenter.busy());
    QVERIFY(!presenter.ask(question, [&](const DialogOutcome&) { ++closed; }));
    // Exactly one visible WarningDialog among the top-level windows, even though ask was called
    // twice.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(
        std::count_if(windows.begin(), windows.end(),
                      [](QWidget* w) { return qobject_cast<WarningDialog*>(w) && w->isVisible(); }),
        1);
    presenter.withdraw();
    QVERIFY(!presenter.busy());
    QCOMPARE(closed, 0);
    QVERIFY(presenter.ask(question, [&](const DialogOutcome&) { ++closed; }));
}

// The agent reconnects by itself. On each of two visits it answers two requests with the hook's
// Allow, then the test drops the connection and expects a new one. The log records every connect
// and every close.
void PromptProgramTest::agentAnswersQuestionsAndComesBackAfterTheEngineWent() {
    const std::string path = temp_.file("answers.sock");
    FakeEngineSocket engine(path);
    QVERIFY(engine.listening());
    QStringList log;
    AgentConnection connection(path, {1ms, 8ms}, [&](const QString& line) { log << line; });
    PromptPresenter presenter({}, clickAllow());
    PromptAgent agent(connection, presenter);
    // Nothing is read or shown before start(); the agent and presenter only react to the
    // connection.
    connection.start();

    for (int visit = 0; visit < 2; ++visit) {
        QTRY_VERIFY(engine.agentWaiting());
        UniqueFd agentFd = engine.accept();
        QVERIFY(agentFd);
        for (uint32_t sequence : {10u, 11u}) {
            // Sequences are 10 and 11 on the first visit and 20 and 21 on the second, so an answer
            // carried over from an earlier connection would not match.
            PromptRequest request = makeRequest(sequence + 10 * visit, kMessage);
            QVERIFY(sendRecord(agentFd.get(), &request, sizeof(request)));
            // Waits for the answer before the blocking receive, so a missing answer fails on the
            // QTRY timeout instead of hanging the test.
            QTRY_VERIFY(readable(agentFd.get()));
            PromptAnswer answer{};
            QVERIFY(receiveAnswer(agentFd.get(), &answer));
            QCOMPARE(answer.sequence, sequence + 10 * visit);
            QCOMPARE(answer.result, uint32_t(kPromptAllow));
            // The request leaves untilRestart ticked and the hook does not touch it, so the answer
            // carries 1.
            QCOMPARE(answer.untilRestart, uint8_t(1));
        }
        // agentFd closes here: the engine went.
    }
    QTRY_VERIFY(engine.agentWaiting());  // and the agent is back again
    // Five lines: connected, closed, connected, closed, and connected for the third connection,
    // which is still waiting to be accepted.
    QCOMPARE(log.size(), 5);
    for (int i : {0, 2, 4})
        QVERIFY(log.at(i).startsWith(QStringLiteral("connected to the engine at ")));
    for (int i : {1, 3})
        QVERIFY(log.at(i).contains(QStringLiteral("closed the connection")));
}

// A stand-by notice is a request record carrying the notice magic and kPromptNoticeStandBy in
// place of a sequence. The agent logs it once even when it is repeated, stays connected without
// answering, and answers a later question on the same connection.
void PromptProgramTest::agentStandingByTellsWhyAndAnswersOnceAsked() {
    const std::string path = temp_.file("standby.sock");
    FakeEngineSocket engine(path);
    QStringList log;
    AgentConnection connection(path, {1ms, 4ms}, [&](const QString& line) { log << line; });
    PromptPresenter presenter({}, clickAllow());
    PromptAgent agent(connection, presenter);
    connection.start();
    QTRY_VERIFY(engine.agentWaiting());
    UniqueFd agentFd = engine.accept();
    // Told twice the same (once in the log), with a control byte that must not break the line.
    PromptRequest notice = makeRequest(kPromptNoticeStandBy, "session 3 is not active\x1B[2J");
    notice.magic = kPromptNoticeMagic;
    for (int twice = 0; twice < 2; ++twice)
        QVERIFY(sendRecord(agentFd.get(), &notice, sizeof(notice)));
    // Then its session becomes active and a question comes on the same connection.
    PromptRequest request = makeRequest(12, kMessage);
    QVERIFY(sendRecord(agentFd.get(), &request, sizeof(request)));
    QTRY_VERIFY(readable(agentFd.get()));
    PromptAnswer answer{};
    QVERIFY(receiveAnswer(agentFd.get(), &answer));
    QCOMPARE(answer.sequence, 12u);
    QCOMPARE(answer.result, uint32_t(kPromptAllow));
    // Only two lines: the connection, and one line for both identical notices.
    QCOMPARE(log.size(), 2);
    QVERIFY(log.at(0).startsWith(QStringLiteral("connected to the engine at ")));
    // The escape byte is logged as the text \x1B, so a control sequence sent by the engine reaches
    // the log as plain characters.
    QVERIFY2(log.at(1).endsWith(QStringLiteral(": session 3 is not active\\x1B[2J")),
             qPrintable(log.at(1)));
}

// Two requests arrive in one send. The agent must read both, show only the first dialog and answer
// nothing until it is clicked, and then show the second.
void PromptProgramTest::agentAsksOneQuestionAtATime() {
    const std::string path = temp_.file("one-at-a-time.sock");
    FakeEngineSocket engine(path);
    AgentConnection connection(path, {1ms, 4ms}, [](const QString&) {});
    WarningDialog* shown = nullptr;
    int dialogs = 0;
    // The hook only records the dialog and leaves it open for the test to click.
    PromptPresenter presenter({}, [&](WarningDialog& dialog) {
        shown = &dialog;
        ++dialogs;
    });
    PromptAgent agent(connection, presenter);
    connection.start();

    QTRY_VERIFY(engine.agentWaiting());
    UniqueFd agentFd = engine.accept();
    // Two requests in one go (the engine never does this; the agent must still take them in
    // turn rather than refuse the second while the first dialog is open).
    PromptRequest both[2] = {makeRequest(21, kMessage), makeRequest(22, kMessage)};
    QVERIFY(sendRecord(agentFd.get(), both, sizeof(both)));
    for (uint32_t sequence : {21u, 22u}) {
        QTRY_VERIFY(shown != nullptr);
        // The count is 1 for sequence 21 and 2 for 22, so the second dialog opens only after the
        // first is answered.
        QCOMPARE(dialogs, int(sequence - 20));
        // The agent has read everything sent, the second request too, and answered nothing.
        QTRY_COMPARE(unreadBytes(agentFd.get()), 0);
        // Runs pending events, so an early answer or a second dialog would appear before the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(!readable(agentFd.get()));
        QCOMPARE(dialogs, int(sequence - 20));
        // Takes the dialog and clears shown, so the next round waits for a new dialog.
        WarningDialog* dialog = std::exchange(shown, nullptr);
        QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
        QTRY_VERIFY(readable(agentFd.get()));
        PromptAnswer answer{};
        QVERIFY(receiveAnswer(agentFd.get(), &answer));
        QCOMPARE(answer.sequence, sequence);
        QCOMPARE(answer.result, uint32_t(kPromptAllow));
    }
}

// With nothing listening, start() logs at once that the engine is unreachable. Three connections
// are then refused with a reason and closed, and the agent keeps reconnecting until a fourth
// connection is accepted and answers.
void PromptProgramTest::agentTellsARefusalOnceAndKeepsTrying() {
    const std::string path = temp_.file("refusing.sock");
    QStringList log;
    AgentConnection connection(path, {1ms, 4ms}, [&](const QString& line) { log << line; });
    PromptPresenter presenter({}, clickAllow());
    PromptAgent agent(connection, presenter);
    connection.start();  // nobody listens yet
    // The first attempt runs inside start(), so its failure is already in the log.
    QCOMPARE(log.size(), 1);
    QVERIFY(log.at(0).startsWith(QStringLiteral("cannot reach the engine at ")));

    FakeEngineSocket engine(path);
    QVERIFY(engine.listening());
    for (int refusal = 0; refusal < 3; ++refusal) {
        QTRY_VERIFY(engine.agentWaiting());
        // Told why, then closed: the agent's session may not take questions.
        UniqueFd refused = engine.accept();
        PromptRequest notice = makeRequest(kPromptNoticeRefused, "login session 4 is remote\n");
        notice.magic = kPromptNoticeMagic;
        QVERIFY(sendRecord(refused.get(), &notice, sizeof(notice)));
    }
    QTRY_VERIFY(engine.agentWaiting());
    UniqueFd agentFd = engine.accept();
    PromptRequest request = makeRequest(3, kMessage);
    QVERIFY(sendRecord(agentFd.get(), &request, sizeof(request)));
    QTRY_VERIFY(readable(agentFd.get()));
    PromptAnswer answer{};
    QVERIFY(receiveAnswer(agentFd.get(), &answer));
    QCOMPARE(answer.sequence, 3u);

    // Unreachable, connected, refused with the engine's reason made visible (once for three
    // refusals), taken.
    QCOMPARE(log.size(), 4);
    QVERIFY(log.at(1).startsWith(QStringLiteral("connected to the engine at ")));
    // The reason's trailing newline is logged as the text \n, so the log line stays whole.
    QVERIFY2(log.at(2).endsWith(QStringLiteral("refuses this agent: login session 4 is remote\\n")),
             qPrintable(log.at(2)));
    QVERIFY(log.at(3).startsWith(QStringLiteral("connected to the engine at ")));
}

// A request with an unknown version makes the agent close the connection without answering, log
// why, leave the presenter idle, and connect again.
void PromptProgramTest::agentDropsAMalformedRequestAndConnectsAgain() {
    const std::string path = temp_.file("malformed.sock");
    FakeEngineSocket engine(path);
    QStringList log;
    AgentConnection connection(path, {1ms, 4ms}, [&](const QString& line) { log << line; });
    PromptPresenter presenter({}, clickAllow());
    PromptAgent agent(connection, presenter);
    connection.start();

    QTRY_VERIFY(engine.agentWaiting());
    UniqueFd agentFd = engine.accept();
    PromptRequest request = makeRequest(4, kMessage);
    request.version = 9;
    QVERIFY(sendRecord(agentFd.get(), &request, sizeof(request)));
    QTRY_VERIFY(readable(agentFd.get()));
    char byte;
    // A recv that returns 0 is end of stream: the agent closed its side, and no answer was written
    // first.
    QCOMPARE(::recv(agentFd.get(), &byte, 1, 0), ssize_t(0));  // closed, no answer
    QVERIFY(!presenter.busy());
    QVERIFY(
        log.last().contains(QStringLiteral("malformed request from the engine (wrong version)")));
    QTRY_VERIFY(engine.agentWaiting());
}

// Closing the engine's end while a dialog is open must close that dialog, leaving the presenter
// idle, and must start a new connection.
void PromptProgramTest::agentClosesTheDialogWhenTheEngineGoes() {
    const std::string path = temp_.file("going.sock");
    FakeEngineSocket engine(path);
    AgentConnection connection(path, {1ms, 4ms}, [](const QString&) {});
    PromptPresenter presenter;  // nobody answers
    PromptAgent agent(connection, presenter);
    connection.start();

    QTRY_VERIFY(engine.agentWaiting());
    UniqueFd agentFd = engine.accept();
    PromptRequest request = makeRequest(5, kMessage);
    QVERIFY(sendRecord(agentFd.get(), &request, sizeof(request)));
    QTRY_VERIFY(presenter.busy());
    // Dropping the accepted descriptor is the engine going away.
    agentFd.reset();
    QTRY_VERIFY(!presenter.busy());
    QTRY_VERIFY(engine.agentWaiting());
}

// Runs the real program with both modes given at once. It must exit normally with kExitUsage and
// print its usage line on stderr.
void PromptProgramTest::programRejectsABadCommandLine() {
    QProcess program;
    program.start(QStringLiteral(CVPROMPT_PATH),
                  {QStringLiteral("--agent"), QStringLiteral("--socket-fd"), QStringLiteral("3")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), kExitUsage);
    QVERIFY(program.readAllStandardError().contains("usage: cvprompt --socket-fd N"));
}

// spoil picks the fault: 0 changes the magic, 1 fills the message with no terminating zero, and 2
// sends only the first 100 bytes.
void PromptProgramTest::programShowsNoDialogForABadRequest_data() {
    QTest::addColumn<int>("spoil");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("wrong magic") << 0 << QByteArray("malformed request (wrong magic)");
    QTest::newRow("unterminated") << 1 << QByteArray("malformed request (message not terminated)");
    QTest::newRow("truncated") << 2 << QByteArray("connection closed before a whole request");
}

void PromptProgramTest::programShowsNoDialogForABadRequest() {
    QFETCH(int, spoil);
    QFETCH(QByteArray, said);
    SocketPair pair;
    PromptRequest request = makeRequest(6, kMessage);
    size_t size = sizeof(request);
    if (spoil == 0)
        request.magic = 0x12345678;
    if (spoil == 1)
        std::memset(request.message, 'm', sizeof(request.message));
    if (spoil == 2)
        size = 100;
    // The engine's write side is then shut down, so the truncated record ends in end of stream
    // rather than a wait.
    QVERIFY(sendRecord(pair.engine.get(), &request, size));
    ::shutdown(pair.engine.get(), SHUT_WR);

    QProcess program;
    const int childEnd = pair.prompt.get();
    // Runs in the child before exec, where descriptor 3 must be the prompt end without
    // close-on-exec. If it already is 3, dup2 onto itself would keep FD_CLOEXEC, so the flag is
    // cleared instead. Otherwise dup2 makes a copy at 3 with the flag off.
    program.setChildProcessModifier([childEnd] {
        if (childEnd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(childEnd, 3);
    });
    // No display at all: a dialog that were shown would fail the program differently.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none-such"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CVPROMPT_PATH),
                  {QStringLiteral("--socket-fd"), QStringLiteral("3")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // kExitNoQuestion with a normal exit shows that the request was rejected before any window was
    // created.
    QCOMPARE(program.exitCode(), kExitNoQuestion);
    QVERIFY2(program.readAllStandardError().contains(said), said.constData());
    // The test's own copy of the prompt end must be closed first; while it is open, the stream
    // cannot end and recv would block.
    pair.prompt.reset();
    char byte;
    QCOMPARE(::recv(pair.engine.get(), &byte, 1, 0), ssize_t(0));  // no answer came back
}

// Starts the agent against a path where nothing listens and waits for its unreachable message as
// proof that it is running. It then sends SIGTERM and expects a normal exit with kExitDone, not
// death by the signal.
void PromptProgramTest::agentProgramEndsCleanlyOnSigterm() {
    QProcess program;
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(CVPROMPT_PATH),
                  {QStringLiteral("--agent"), QStringLiteral("--socket"),
                   QString::fromStdString(temp_.file("nobody.sock"))});
    QVERIFY(program.waitForStarted(30000));
    // Running once it says that it cannot reach the engine.
    QByteArray said;
    // Stderr is the read channel, read in pieces until the message appears or 30 seconds pass with
    // no output.
    while (!said.contains("cannot reach the engine") && program.waitForReadyRead(30000))
        said += program.readAll();
    QVERIFY2(said.contains("cannot reach the engine"), said.constData());
    // On Unix, QProcess::terminate sends SIGTERM.
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), kExitDone);
}

QTEST_MAIN(PromptProgramTest)
#include "prompt_program_test.moc"
