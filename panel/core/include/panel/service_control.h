// Starting, stopping and querying the protection service "CorvantisSvc" through the platform's
// service manager (systemd or the built-in one). All three operations are synchronous: start and
// stop wait up to 60 polls 500 ms apart for the wanted state, on the caller's thread. Each
// operation opens the manager afresh and lets it go before it returns.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QString>

#include "platform/service_manager.h"

namespace panel {

inline constexpr char kProtectServiceName[] = "CorvantisSvc";
inline constexpr int kServicePolls = 60;
inline constexpr std::chrono::milliseconds kServicePollInterval{500};

struct ServiceOutcome {
    // The service was seen in the wanted state at the end.
    bool reached = false;
    // Why the request could not be made or was refused (not installed, no access); empty when
    // the manager took the request, whatever state the service then reached.
    QString refusal;
};

class ServiceControl {
  public:
    // Opens the service manager; null when it cannot be opened.
    using ManagerFactory = std::function<std::unique_ptr<platform::ServiceManager>()>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    ServiceControl(ManagerFactory openManager, Sleep sleep);

    // Starts the service unless it runs, then polls until it runs. A refused start is not
    // polled for: the refusal is returned at once.
    ServiceOutcome StartProtectService();
    // Stops the service unless it is stopped, then polls until it is stopped.
    ServiceOutcome StopProtectService();
    // 1 running, 0 stopped, -1 any other state, or when the service cannot be queried.
    int QueryProtectService();
    // False where this user cannot start or stop the service at all (the built-in service
    // manager, for anyone but root); true where the manager decides each request (systemd).
    bool MayStartAndStop();

  private:
    ManagerFactory openManager_;
    Sleep sleep_;
};

}  // namespace panel
