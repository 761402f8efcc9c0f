// A real X server (Xvfb) with a real window manager (openbox, as Debian configures it) for the
// tests that only a real window system can answer, such as who gets the keyboard. Each session
// has a display number of its own (Xvfb picks a free one); both programs are ended by their
// process ids when the session goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace prompt_test {

class XSession {
  public:
    // A running session, or empty with `whyNot` saying what is missing.
    static std::unique_ptr<XSession> start(QString* whyNot) {
        for (const char* program : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                *whyNot = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
                return nullptr;
            }
        std::unique_ptr<XSession> session(new XSession);
        if (!session->startServer(whyNot) || !session->startWindowManager(whyNot))
            return nullptr;
        return session;
    }

    ~XSession() {
        stop(windowManager_);
        stop(server_);
    }

    const QString& display() const { return display_; }

  private:
    XSession() = default;

    static pid_t spawn(const std::vector<std::string>& args, int displayFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (displayFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return failed ? 0 : pid;
    }

    static void stop(pid_t pid) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Xvfb writes its display number to the descriptor once it accepts clients.
    bool startServer(QString* whyNot) {
        int fds[2];
        if (::pipe(fds) != 0) {
            *whyNot = QStringLiteral("no pipe");
            return false;
        }
        server_ = spawn(
            {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (server_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            *whyNot = QStringLiteral("Xvfb did not start");
            return false;
        }
        display_ = QStringLiteral(":") + QString::fromStdString(number);
        qputenv("DISPLAY", display_.toLocal8Bit());
        return true;
    }

    // openbox runs its --startup command once it manages the screen.
    bool startWindowManager(QString* whyNot) {
        const QString ready = dir_.filePath(QStringLiteral("openbox-ready"));
        windowManager_ = spawn({"openbox", "--startup", "touch " + ready.toStdString()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!QFileInfo::exists(ready)) {
            if (windowManager_ <= 0 || ::waitpid(windowManager_, nullptr, WNOHANG) != 0 ||
                std::chrono::steady_clock::now() > deadline) {
                windowManager_ = 0;
                *whyNot = QStringLiteral("openbox did not start");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    QTemporaryDir dir_;
    QString display_;
    pid_t server_ = 0;
    pid_t windowManager_ = 0;
};

}  // namespace prompt_test
