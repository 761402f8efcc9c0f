/*
 * Checks installServices, uninstallServices and stopService against a fake registry that records
 * each manager call as text, such as "create CorvantisSvc". A test can also set a service's state,
 * package ownership or access refusal directly. The cases cover what gets created, what a repeated
 * install or uninstall does, and how a refusal stops the work before anything changes.
 */
#include "service/service_install.h"

#include <gtest/gtest.h>

#include "fake_service_manager.h"

namespace service {
namespace {

TEST(ServiceInstallTest, EntersTheDriverFirstAndKeepsWhatExists) {
    fake::FakeServiceRegistry registry;
    auto scm = registry.open();
    std::string message;
    // The folder ends in a slash, and each binary path is that folder plus the program name, as in
    // "/opt/corvantis/" + "cvsvc".
    ASSERT_TRUE(installServices(*scm, "/opt/corvantis/", message)) << message;

    auto svc = scm->config("CorvantisSvc");
    ASSERT_TRUE(svc);
    EXPECT_EQ(svc->displayName, "CorvantisSvc");
    EXPECT_EQ(svc->startType, platform::StartType::Automatic);
    EXPECT_EQ(svc->type, platform::ServiceType::OwnProcess);
    EXPECT_EQ(svc->binaryPath, "/opt/corvantis/cvsvc");
    // The service depends on the driver service, so the manager starts VESTRAL first.
    EXPECT_EQ(svc->dependencies, std::vector<std::string>{"VESTRAL"});
    auto driver = scm->config("VESTRAL");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->type, platform::ServiceType::KernelDriver);
    EXPECT_EQ(driver->binaryPath, "/opt/corvantis/vestrald");

    // A second install changes nothing and still succeeds.
    EXPECT_TRUE(installServices(*scm, "/elsewhere/", message));
    // A second install pointing elsewhere leaves the existing entry as it was, and create is
    // called only once.
    EXPECT_EQ(scm->config("CorvantisSvc")->binaryPath, "/opt/corvantis/cvsvc");
    EXPECT_EQ(registry.countCalls("create CorvantisSvc"), 1u);
}

TEST(ServiceInstallTest, UninstallStopsAndRemovesBothServices) {
    fake::FakeServiceRegistry registry;
    auto scm = registry.open();
    std::string message;
    ASSERT_TRUE(installServices(*scm, "/opt/corvantis/", message));
    // Only CorvantisSvc is marked running, so the uninstall has to stop it but must not stop
    // VESTRAL.
    registry.services["CorvantisSvc"].state = platform::ServiceState::Running;

    ASSERT_TRUE(uninstallServices(*scm, std::chrono::seconds(5), message)) << message;
    EXPECT_EQ(registry.countCalls("stop CorvantisSvc"), 1u);
    EXPECT_EQ(registry.countCalls("stop VESTRAL"), 0u);  // it was not running
    EXPECT_FALSE(scm->exists("CorvantisSvc"));
    EXPECT_FALSE(scm->exists("VESTRAL"));

    // Once both services are gone, another uninstall fails and says they are not installed.
    EXPECT_FALSE(uninstallServices(*scm, std::chrono::seconds(5), message));
    EXPECT_NE(message.find("not installed"), std::string::npos) << message;
}

TEST(ServiceInstallTest, UninstallOfPackagedServicesRefusesBeforeStoppingAnything) {
    fake::FakeServiceRegistry registry;
    auto scm = registry.open();
    std::string message;
    ASSERT_TRUE(installServices(*scm, "/opt/corvantis/", message));
    // With both services running and package-owned, the uninstall must refuse before issuing a
    // single stop.
    for (const char* name : {"CorvantisSvc", "VESTRAL"}) {
        registry.services[name].state = platform::ServiceState::Running;
        registry.services[name].packageOwned = true;
    }

    EXPECT_FALSE(uninstallServices(*scm, std::chrono::seconds(5), message));
    EXPECT_NE(message.find("Debian package"), std::string::npos) << message;
    EXPECT_EQ(registry.countCalls("stop CorvantisSvc"), 0u);
    EXPECT_EQ(registry.countCalls("stop VESTRAL"), 0u);
    EXPECT_EQ(registry.services["CorvantisSvc"].state, platform::ServiceState::Running);
    EXPECT_TRUE(scm->exists("CorvantisSvc"));
}

// A stop the manager refuses is reported as refused at once: not one query waits for a state
// that will not come, and no "in time" is claimed.
TEST(ServiceInstallTest, RefusedStopIsReportedAtOnce) {
    fake::FakeServiceRegistry registry;
    auto scm = registry.open();
    std::string message;
    ASSERT_TRUE(installServices(*scm, "/opt/corvantis/", message));
    registry.services["CorvantisSvc"].state = platform::ServiceState::Running;
    registry.services["CorvantisSvc"].accessDenied = true;

    // The unary + turns each capture-less lambda into a plain function pointer, so both share one
    // type in the initializer list.
    for (auto run : {+[](platform::ServiceManager&m, std::string&text) {
                         return stopService(m, std::chrono::minutes(5), text);
                     },
                     +[](platform::ServiceManager&m, std::string&text) {
                         return uninstallServices(m, std::chrono::minutes(5), text);
                     }}) {
        // Cleared each round so the query and remove counts belong to that call alone.
        registry.calls.clear();
        EXPECT_FALSE(run(*scm, message));
        EXPECT_EQ(message,
                  "Cannot stop CorvantisSvc: access denied (root and the members of "
                  "group corvantis may do this)");
        // At most two queries means nothing polls for a stopped state after the refusal.
        EXPECT_LE(registry.countCalls("query CorvantisSvc"), 2u);
        EXPECT_EQ(registry.countCalls("remove CorvantisSvc"), 0u);
    }
    // The refused stop leaves the service running.
    EXPECT_EQ(registry.services["CorvantisSvc"].state, platform::ServiceState::Running);
}

}  // namespace
}  // namespace service
