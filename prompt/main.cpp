// cvprompt: the access warning dialog. Wires the command line to one of its two modes; see
// prompt/core/include/prompt/command_line.h for the command line and the exit codes.
#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/termination_signal.h"
#include "prompt/agent_connection.h"
#include "prompt/command_line.h"
#include "prompt/prompt_agent.h"
#include "prompt/prompt_presenter.h"
#include "prompt/request_io.h"

using namespace corvantis::prompt;

namespace {

// The engine writes the request as it starts the dialog; one that has not come by then will not.
constexpr std::chrono::seconds kRequestWait{10};

void logLine(const QString& line) {
    std::cerr << "cvprompt: " << line.toStdString() << std::endl;
}

int runSocketFd(int argc, char** argv, int fd) {
    // The request is read and checked before anything touches the display: a bad one shows no
    // dialog at all.
    ReadResult read = readRequest(fd, kRequestWait);
    if (read.outcome != ReadOutcome::Question) {
        std::string why = readOutcomeText(read.outcome);
        if (read.outcome == ReadOutcome::Malformed)
            why += std::string(" (") + requestFaultText(read.fault) + ")";
        logLine(QString::fromStdString(why));
        return kExitNoQuestion;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PromptPresenter presenter;
    if (!answerOnSocket(fd, read.question, presenter)) {
        logLine(QStringLiteral("the answer could not be delivered"));
        return kExitNotDelivered;
    }
    return kExitDone;
}

int runAgent(int argc, char** argv, const std::string& socketPath) {
    const int terminationFd = platform::terminationSignalFd();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    PromptPresenter presenter;
    AgentConnection connection(socketPath, ReconnectPolicy::Limits{}, logLine);
    PromptAgent agent(connection, presenter);

    std::unique_ptr<QSocketNotifier> onTermination;
    if (terminationFd >= 0) {
        onTermination = std::make_unique<QSocketNotifier>(terminationFd, QSocketNotifier::Read);
        QObject::connect(onTermination.get(), &QSocketNotifier::activated, &app, [&app] {
            platform::drainTerminationSignals();
            app.quit();
        });
    }
    connection.start();
    app.exec();
    logLine(QStringLiteral("ending"));
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* socketFromEnvironment = std::getenv("CORVANTIS_PROMPT_SOCKET");
    const CommandLine line =
        parseCommandLine(args, socketFromEnvironment ? socketFromEnvironment : "");
    switch (line.mode) {
        case CommandLine::Mode::Help:
            std::cout << usageText();
            return kExitDone;
        case CommandLine::Mode::Invalid:
            std::cerr << "cvprompt: " << line.error << "\n" << usageText();
            return kExitUsage;
        case CommandLine::Mode::SocketFd:
            return runSocketFd(argc, argv, line.fd);
        case CommandLine::Mode::Agent:
            return runAgent(argc, argv, line.socketPath);
    }
    return kExitUsage;
}
