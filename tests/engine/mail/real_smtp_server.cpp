/*
 * Starts a Python SMTP test server as a child process, stops it, and reads what it leaves in its
 * spool. The constructor picks a free loopback port, connects pipes to the child's standard input
 * and output, runs the script and waits for "ready". The destructor closes the pipes and waits for
 * the child, killing it if it does not leave. waitForMessage polls the spool for a numbered
 * envelope file.
 */
#include "real_smtp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

namespace mail::test {

using namespace std::chrono_literals;

uint16_t freeLocalPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the value-initialised address lets the kernel choose a port, which getsockname
    // reports; the socket closes at once, so the port is free only at that moment.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

RealSmtpServer::RealSmtpServer(const std::filesystem::path& spool, const std::string& mode,
                               const std::filesystem::path& certificateDir,
                               const std::string& certificate, const std::string& user,
                               const std::string& password)
    : port_(freeLocalPort()) {
    int input[2], output[2];
    // O_CLOEXEC keeps the pipe ends out of the script; dup2 gives descriptors 0 and 1 without that
    // flag, so only they survive exec.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return;
    const std::string port = std::to_string(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::execl("/usr/bin/python3", "python3", MAIL_SMTP_SERVER_SCRIPT, port.c_str(), spool.c_str(),
                user.c_str(), password.c_str(), mode.c_str(), certificateDir.c_str(),
                certificate.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
    ready_ = pid_ > 0 && waitForReady(30s);
}

RealSmtpServer::~RealSmtpServer() {
    // Closing standard input tells the script to stop; the loop then allows 500 rounds of 10 ms
    // before SIGKILL and a blocking reap.
    if (stdin_ >= 0)
        ::close(stdin_);
    if (stdout_ >= 0)
        ::close(stdout_);
    if (pid_ <= 0)
        return;
    for (int i = 0; i < 500; ++i) {  // up to 5 s for a clean stop, then end it
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool RealSmtpServer::waitForReady(std::chrono::milliseconds limit) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Output is gathered across reads because the marker may arrive split; the remaining time is
    // recomputed each round, and timeout, poll error or end of file all give false.
    while (seen.find("ready\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{stdout_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        ssize_t n = ::read(stdout_, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

std::vector<std::string> waitForMessage(const std::filesystem::path& spool, int n) {
    const auto envelope = spool / (std::to_string(n) + ".env");
    // 1500 rounds of 10 ms bound the wait at 15 s; the file is read afterwards whether or not it
    // appeared.
    for (int i = 0; i < 1500 && !std::filesystem::exists(envelope); ++i)
        std::this_thread::sleep_for(10ms);
    std::vector<std::string> lines;
    std::istringstream text(readWholeFile(envelope));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace mail::test
