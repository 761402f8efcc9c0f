// Debian's aiosmtpd as it comes, run by smtp_test_server.py on a free port of 127.0.0.1, with
// AUTH LOGIN required before MAIL FROM. Every message received lands in a spool folder as N.eml
// and N.env (see the script).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mail::test {

// A free TCP port of 127.0.0.1 (bound and released at once), for servers that need a port
// number before they start.
uint16_t freeLocalPort();

// The server process: started on a free port chosen beforehand, stopped by closing its input.
class RealSmtpServer {
  public:
    // `mode`: "plain", "starttls" or "tls"; with TLS it presents `certificate` (a name) of
    // `certificateDir`. Only `user` with `password` may log in.
    RealSmtpServer(const std::filesystem::path& spool, const std::string& mode,
                   const std::filesystem::path& certificateDir, const std::string& certificate,
                   const std::string& user, const std::string& password);
    ~RealSmtpServer();
    RealSmtpServer(const RealSmtpServer&) = delete;
    RealSmtpServer& operator=(const RealSmtpServer&) = delete;

    bool ready() const { return ready_; }
    uint16_t port() const { return port_; }

  private:
    bool waitForReady(std::chrono::milliseconds limit);

    uint16_t port_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool ready_ = false;
};

// Waits (up to 15 s) for message `n` of the spool; its envelope lines (sender, recipients, MAIL
// FROM parameters or "-"), none when it did not come.
std::vector<std::string> waitForMessage(const std::filesystem::path& spool, int n);

}  // namespace mail::test
