// A stream that passes everything through and keeps the first bytes the server sent, so that a
// failed TLS handshake can tell whether the server spoke plain SMTP instead ("220 ...").
#pragma once

#include <memory>
#include <string>

#include "platform/tcp_client.h"

namespace mail {

class FirstBytesStream final : public platform::TcpStream {
  public:
    // `seen` receives up to `keep` of the first bytes received.
    FirstBytesStream(std::unique_ptr<platform::TcpStream> inner, std::shared_ptr<std::string> seen,
                     size_t keep)
        : inner_(std::move(inner)), seen_(std::move(seen)), keep_(keep) {}

    Wait waitReadable(std::chrono::milliseconds limit) override {
        return inner_->waitReadable(limit);
    }
    long receive(char* buffer, size_t size) override;
    bool sendAll(const char* data, size_t size, std::chrono::milliseconds limit) override {
        return inner_->sendAll(data, size, limit);
    }
    void shutdownBoth() override { inner_->shutdownBoth(); }
    std::string localAddress() const override { return inner_->localAddress(); }

  private:
    std::unique_ptr<platform::TcpStream> inner_;
    std::shared_ptr<std::string> seen_;
    size_t keep_;
};

}  // namespace mail
