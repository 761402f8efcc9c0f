// The protected-files page end to end: an item added with the editor and saved, with the restart
// accepted, is protected by the running service. The installed programs (cvsvc, the engine,
// vestrald) run under the built-in service manager and protect a folder on a private tmpfs; the
// panel's page and editor run offscreen, their questions answered through the recording message
// boxes and the editor driven through the dialog hook.
//
// Needs root (fanotify, mounts): the test process moves into a mount namespace of its own, mounts
// the tmpfs there and has vestrald watch that file system only; everything ends with the test.
#include <fcntl.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>
#include <QWizard>
#include <QtTest>

#include "child_process.h"
#include "installed_layout.h"
#include "mount_namespace.h"
#include "page_protected_files.h"
#include "panel_fixture.h"
#include "platform/local_service_manager.h"
#include "service/service_install.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::run;

}  // namespace

class ProtectedFilesEndToEnd : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void savedItemIsProtectedAfterTheRestart();

  private:
    // The exit code of opening `path` for reading as the program `tool`: 0 or the errno value.
    int openAs(const char* tool, const fs::path& path) {
        return run({(work_->path() / tool).string(), path.string(), "r"});
    }
    std::string eventLog() const { return readWholeFile(work_->path() / "events.log"); }

    std::unique_ptr<TempDir> work_;
    fs::path root_, folder_, program_;
    std::string sharedName_;
    bool mounted_ = false;
    std::unique_ptr<platform::LocalServiceManager> scm_;
};

void ProtectedFilesEndToEnd::init() {
    if (::geteuid() != 0)
        QSKIP("needs root (fanotify and mounts)");
    if (std::string why = test_support::enterOwnMountNamespace(); !why.empty())
        QSKIP(why.c_str());
    QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);

    work_ = std::make_unique<TempDir>();
    root_ = work_->path() / "fs";
    fs::create_directories(root_);
    QVERIFY2(::mount("corvantis-panel-e2e", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=8m") == 0,
             std::strerror(errno));
    mounted_ = true;
    folder_ = root_ / "docs";
    fs::create_directories(folder_);
    writeWholeFile(folder_ / "a.txt", "secret");

    // The installed layout: the programs and the engine in one folder, which is the panel's
    // program directory too.
    program_ = work_->path() / "program";
    test_support::installPrograms(program_, CORVANTIS_BIN_DIR);
    for (const char* tool : {"allowedtool", "othertool"})
        fs::copy_file(OPENER_PATH, work_->path() / tool);

    const std::string scmDir = test_support::useLocalServices(work_->path());
    ::setenv("CORVANTIS_PROGRAM_DIR", program_.c_str(), 1);
    sharedName_ = "/corvantis-panel-e2e-" + std::to_string(::getpid());
    ::setenv("CORVANTIS_SHARED_NAME", sharedName_.c_str(), 1);

    scm_ = platform::LocalServiceManager::open(scmDir);
    QVERIFY(scm_);
    // The driver service watches the test's tmpfs only; the installation keeps it as it is.
    platform::ServiceConfig driver = service::driverDefinition(program_.string() + "/");
    driver.binaryPath += " --allow-mount " + root_.string();
    QVERIFY(scm_->create(driver));
    std::string message;
    QVERIFY2(service::installServices(*scm_, program_.string() + "/", message), message.c_str());
}

void ProtectedFilesEndToEnd::cleanup() {
    if (scm_) {
        std::string message;
        service::uninstallServices(*scm_, 30s, message);
        scm_.reset();
    }
    if (mounted_)
        ::umount2(root_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (!sharedName_.empty())
        ::unlink(("/dev/shm" + sharedName_).c_str());
    for (const char* name :
         {"CORVANTIS_SCM", "CORVANTIS_SCM_DIR", "CORVANTIS_PROGRAM_DIR", "VESTRAL_DEVICE_DIR",
          "CORVANTIS_EVENT_LOG", "CORVANTIS_PROMPT_SOCKET", "CORVANTIS_SHARED_NAME"})
        ::unsetenv(name);
    work_.reset();
}

void ProtectedFilesEndToEnd::savedItemIsProtectedAfterTheRestart() {
    writeWholeFile(program_ / "Corvantis.ini",
                   "[Advanced]\nFirstRun=NO\nDataAlert=NO\nTjDfd=NO\n[protection]\n");
    std::string message;
    QVERIFY2(service::startService(*scm_, 60s, message), (message + eventLog()).c_str());
    QCOMPARE(openAs("othertool", folder_ / "a.txt"), 0);  // nothing protected yet

    // The panel with the real service manager; its waits are real ones.
    auto messages = std::make_shared<paneltest::RecordingMessages>();
    panel::PanelServices services;
    services.openServiceManager = [] { return platform::openServiceManager(); };
    services.sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    services.messages = messages;
    services.mayChangeSettings = true;
    services.associatedProgram = [](const std::string&) { return panel::AssociatedProgram{}; };
    services.fileManager = [] { return panel::AssociatedProgram{}; };
    const QString tool = QString::fromStdString((work_->path() / "allowedtool").string());
    services.chooseProgramFile = [&](QWidget*) { return tool; };
    services.runDialog = [&](QDialog& dialog) {
        auto& wizard = static_cast<QWizard&>(dialog);
        wizard.show();
        wizard.findChild<QLineEdit*>("itemName")->setText(QString::fromStdString(folder_) + "/*");
        wizard.next();
        wizard.findChild<QAbstractButton*>("add")->click();
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result();
    };
    panel::PanelContext context(std::move(services));
    context.state.serviceRunning = 1;
    panel::CPageProtectedFiles page(context);
    page.OnAdd();
    messages->answers = {true};  // restart the service now
    page.OnOK();
    QCOMPARE(messages->shown, (QStringList{panel::kRestartQuestion, panel::kSavedMessage}));

    // The restarted service loaded the saved item: only the permitted program opens the file.
    QCOMPARE(openAs("othertool", folder_ / "a.txt"), EPERM);
    QCOMPARE(openAs("allowedtool", folder_ / "a.txt"), 0);
}

QTEST_MAIN(ProtectedFilesEndToEnd)
#include "protected_files_e2e_test.moc"
