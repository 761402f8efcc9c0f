// The warning dialog on a real X server with a real window manager: keys typed into the window
// the user works in never answer it. cvprompt itself shows the dialog (--socket-fd), while
// xdotool types Return and Space as a keyboard would, into whatever window has the focus, from
// before the dialog appears until ten seconds after. Then the user clicks into the dialog: Return
// and Space still do nothing there, and Escape denies. Skips where Xvfb, openbox or xdotool are
// missing; the offscreen platform cannot show any of this.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "platform/unique_fd.h"
#include "prompt/prompt_message.h"
#include "prompt_requests.h"
#include "x_session.h"

using namespace corvantis::prompt;
using platform::UniqueFd;

namespace {

std::unique_ptr<prompt_test::XSession> session;
QString sessionMissing;

bool answerWaiting(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// xdotool with `args`; its output.
QString xdotool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Types Return and Space into the focused window, as a keyboard does, every `period`.
class Typist : public QObject {
  public:
    explicit Typist(int periodMs) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (typing_.state() == QProcess::NotRunning) {
                typing_.start(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("space")});
                ++rounds_;
            }
        });
        timer_.start(periodMs);
    }
    ~Typist() override { stop(); }
    void stop() {
        timer_.stop();
        typing_.waitForFinished(5000);
    }
    int rounds() const { return rounds_; }

  private:
    QTimer timer_;
    QProcess typing_;
    int rounds_ = 0;
};

}  // namespace

class DialogFocusTest : public QObject {
    Q_OBJECT

  private slots:
    void keysTypedElsewhereNeverAnswerTheDialog();
};

void DialogFocusTest::keysTypedElsewhereNeverAnswerTheDialog() {
    if (!session)
        QSKIP(qPrintable(QStringLiteral("needs a real X server: ") + sessionMissing));

    // The window the user is typing in.
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("editor"));
    auto* line = new QLineEdit(&editor);
    (new QVBoxLayout(&editor))->addWidget(line);
    editor.resize(400, 100);
    editor.show();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor, 20000));
    line->setFocus();

    int fds[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd engineEnd(fds[0]);
    UniqueFd promptEnd(fds[1]);
    const PromptRequest request = prompt_test::makeRequest(
        9, prompt_test::protectedFileMessage("python3.11", "/home/anna/accounts.ods"));
    QCOMPARE(::send(engineEnd.get(), &request, sizeof(request), MSG_NOSIGNAL),
             ssize_t(sizeof(request)));

    Typist typist(150);
    QTRY_VERIFY(typist.rounds() >= 3);  // typing before the dialog appears

    QProcess prompt;
    const int handed = promptEnd.get();
    prompt.setChildProcessModifier([handed] { ::dup2(handed, 3); });
    prompt.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    prompt.setProcessEnvironment(environment);
    prompt.start(QStringLiteral(CVPROMPT_PATH),
                 {QStringLiteral("--socket-fd"), QStringLiteral("3")});
    QVERIFY(prompt.waitForStarted());
    promptEnd.reset();

    // Until the dialog is on the screen, and ten seconds after: no answer, the editor keeps the
    // keyboard and gets the keys.
    QProcess search;
    search.start(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
         QStringLiteral("--name"), QStringLiteral("Corvantis warning")});
    QTRY_VERIFY_WITH_TIMEOUT(search.state() == QProcess::NotRunning, 30000);
    const QString dialogWindow = QString::fromLocal8Bit(search.readAllStandardOutput()).trimmed();
    QVERIFY2(!dialogWindow.isEmpty(), "the dialog appeared");
    const int roundsBefore = typist.rounds();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 10000) {
        QTest::qWait(100);
        QVERIFY2(
            !answerWaiting(engineEnd.get()),
            qPrintable(QStringLiteral("answered %1 ms after it appeared").arg(shown.elapsed())));
        QVERIFY(prompt.state() == QProcess::Running);
    }
    typist.stop();
    QVERIFY(typist.rounds() - roundsBefore >= 20);
    QVERIFY(QApplication::activeWindow() == &editor);
    QVERIFY(line->text().count(QLatin1Char(' ')) >= typist.rounds() / 2);
    QVERIFY(!answerWaiting(engineEnd.get()));

    // The user clicks into the dialog's background: it takes the keyboard, yet Return and Space
    // land on the dialog itself and answer nothing; Escape denies.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), dialogWindow,
             QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("click"),
             QStringLiteral("1")});
    QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}), dialogWindow, 10000);
    // The keys arrive in order: had Return or Space answered, the answer would be Allow.
    xdotool({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("space"),
             QStringLiteral("Escape")});
    pollfd entry{engineEnd.get(), POLLIN, 0};
    QCOMPARE(::poll(&entry, 1, 10000), 1);
    PromptAnswer answer{};
    QCOMPARE(::recv(engineEnd.get(), &answer, sizeof(answer), MSG_WAITALL),
             ssize_t(sizeof(answer)));
    QCOMPARE(answer.sequence, 9u);
    QCOMPARE(answer.result, uint32_t(kPromptDeny));
    QVERIFY(prompt.waitForFinished(10000));
}

int main(int argc, char** argv) {
    session = prompt_test::XSession::start(&sessionMissing);
    qputenv("QT_QPA_PLATFORM", session ? "xcb" : "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        DialogFocusTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    session.reset();
    return result;
}

#include "dialog_focus_test.moc"
