/*
 * An in-memory service manager for tests. Each manager from FakeServiceRegistry::open works on the
 * registry's shared services map under the registry mutex, so managers opened at different times
 * see the same services. Each call except callerMayStartAndStop and packageOwned first appends
 * "verb name" to the call log, then reports its outcome through succeed or fail. start moves a
 * stopped service to its stateAfterStart unless scripted to be refused. query hands out any
 * scripted states before the stored one.
 */
#include "fake_service_manager.h"

#include <algorithm>

namespace fake {

namespace {

using platform::ServiceError;
using platform::ServiceState;

class FakeServiceManager : public platform::ServiceManager {
  public:
    explicit FakeServiceManager(FakeServiceRegistry& registry) : registry_(registry) {}

    bool callerMayStartAndStop() const override { return registry_.callerMayStartAndStop; }

    bool exists(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        record("exists", name);
        return registry_.services.count(name) ? succeed() : fail(ServiceError::NotFound);
    }

    std::optional<platform::ServiceConfig> config(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        record("config", name);
        auto it = registry_.services.find(name);
        if (it == registry_.services.end()) {
            fail(ServiceError::NotFound);
            return std::nullopt;
        }
        succeed();
        return it->second.config;
    }

    bool create(const platform::ServiceConfig& config) override {
        std::lock_guard lock(registry_.mutex);
        record("create", config.name);
        if (registry_.services.count(config.name))
            return fail(ServiceError::Exists);
        registry_.services[config.name].config = config;
        return succeed();
    }

    bool remove(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        record("remove", name);
        // A package-owned service refuses removal and stays in the map. A missing name falls
        // through to erase, which returns 0 and so reports NotFound.
        if (auto it = registry_.services.find(name);
            it != registry_.services.end() && it->second.packageOwned)
            return fail(ServiceError::PackageOwned);
        return registry_.services.erase(name) ? succeed() : fail(ServiceError::NotFound);
    }

    bool start(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        record("start", name);
        auto it = registry_.services.find(name);
        if (it == registry_.services.end())
            return fail(ServiceError::NotFound);
        FakeServiceRegistry::Service& service = it->second;
        // The checks run in this order, so any service not Stopped reports AlreadyRunning even
        // when accessDenied or failStart is set. No failure changes the state.
        if (service.state != ServiceState::Stopped)
            return fail(ServiceError::AlreadyRunning);
        if (service.accessDenied)
            return fail(ServiceError::AccessDenied, 13);
        if (service.failStart)
            return fail(ServiceError::SystemError, 5);
        // stateAfterStart lets a test choose what a successful start leaves behind, which need not
        // be the running state.
        service.state = service.stateAfterStart;
        return succeed();
    }

    std::optional<ServiceState> query(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        record("query", name);
        auto it = registry_.services.find(name);
        if (it == registry_.services.end()) {
            fail(ServiceError::NotFound);
            return std::nullopt;
        }
        succeed();
        FakeServiceRegistry::Service& service = it->second;
        // Scripted states are used up one per query, in order. With two queued, the first two
        // queries return them and the third returns service.state. A query for a missing name uses
        // up nothing.
        if (!service.scriptedQueries.empty()) {
            ServiceState next = service.scriptedQueries.front();
            service.scriptedQueries.pop_front();
            return next;
        }
        return service.state;
    }

    bool stop(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        record("stop", name);
        auto it = registry_.services.find(name);
        if (it == registry_.services.end())
            return fail(ServiceError::NotFound);
        // Stopping a service that is already stopped reports NotActive, even when accessDenied is
        // set.
        if (it->second.state == ServiceState::Stopped)
            return fail(ServiceError::NotActive);
        if (it->second.accessDenied)
            return fail(ServiceError::AccessDenied, 13);
        it->second.state = ServiceState::Stopped;
        return succeed();
    }

    // This neither records the call nor reports through succeed or fail. An unknown name answers
    // false.
    bool packageOwned(const std::string& name) override {
        std::lock_guard lock(registry_.mutex);
        auto it = registry_.services.find(name);
        return it != registry_.services.end() && it->second.packageOwned;
    }

  private:
    // Callers already hold registry_.mutex, so this appends without locking.
    void record(const char* what, const std::string& name) {
        registry_.calls.push_back(std::string(what) + " " + name);
    }

    // This is a reference, so the registry must outlive every manager opened from it.
    FakeServiceRegistry& registry_;
};

}  // namespace

std::unique_ptr<platform::ServiceManager> FakeServiceRegistry::open() {
    std::lock_guard lock(mutex);
    ++managersOpened;
    return std::make_unique<FakeServiceManager>(*this);
}

std::vector<std::string> FakeServiceRegistry::callLog() {
    std::lock_guard lock(mutex);
    return calls;
}

size_t FakeServiceRegistry::countCalls(const std::string& call) {
    std::lock_guard lock(mutex);
    // Matches whole log entries such as "start VESTRAL", never prefixes.
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace fake
