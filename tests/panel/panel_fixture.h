// A control panel on fakes: a temporary program directory (Corvantis.ini and WarnLog live
// there), an in-memory service manager holding CorvantisSvc, and recording stand-ins for the
// engine, the message boxes, the folder browser, the file manager and the mail test. Modal
// questions are answered from `answers`, never by waiting; the item editor runs through
// `dialogScript`, its program file dialog answers from `programFiles`, and its file
// associations come from the small desktop of tests/fixtures/platform/xdg, whose file manager
// "nautilus" lies in a program folder of the world's own.
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "fake_service_manager.h"
#include "panel_context.h"
#include "temp_dir.h"

namespace paneltest {

struct RecordingEngine : panel::EngineSwitches {
    std::vector<int> exeDfd;
    std::vector<int> hidePopups;
    int setExeDfd(int on) override {
        exeDfd.push_back(on);
        return 1;
    }
    int hidePopup(int hide) override {
        hidePopups.push_back(hide);
        return 1;
    }
};

struct RecordingMessages : panel::MessageBoxes {
    QStringList shown;  // every message and question, in order
    std::deque<bool> answers;
    // Runs when a question is asked, before it is answered (to look at the world meanwhile).
    std::function<void()> onQuestion;
    void showMessage(QWidget*, const QString& text) override { shown << text; }
    bool askYesNo(QWidget*, const QString& text) override { return ask(text); }
    bool askOkCancel(QWidget*, const QString& text) override { return ask(text); }
    // Yes or OK for true; No or Cancel when no answer is left.
    bool ask(const QString& text) {
        shown << text;
        if (onQuestion)
            onQuestion();
        if (answers.empty())
            return false;
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

struct ScriptedMailTester : panel::MailTester {
    std::vector<panel::MailTestSettings> runs;
    panel::MailTestOutcome outcome{true, {}};
    bool start(const panel::MailTestSettings& settings, Done done) override {
        runs.push_back(settings);
        done(outcome);
        return true;
    }
};

class PanelWorld {
  public:
    PanelWorld() {
        setenv("CORVANTIS_PROGRAM_DIR", dir.path().c_str(), 1);
        registry.services[panel::kProtectServiceName].state = platform::ServiceState::Stopped;
        const std::string xdg = std::string(PLATFORM_FIXTURE_DIR) + "/xdg";
        desktop.dataHome = xdg + "/data-home";
        desktop.dataDirs = {xdg + "/data"};
        desktop.configHome = xdg + "/config-home";
        desktop.configDirs = {xdg + "/config"};
        std::filesystem::create_directory(dir.path() / "bin");
        std::ofstream(dir.path() / "bin" / "nautilus") << "#!/bin/sh\n";
        std::filesystem::permissions(dir.path() / "bin" / "nautilus",
                                     std::filesystem::perms::owner_all);
    }
    ~PanelWorld() { unsetenv("CORVANTIS_PROGRAM_DIR"); }

    std::string iniPath() const { return dir.file("Corvantis.ini"); }
    void writeIni(const std::string& text) const { writeWholeFile(iniPath(), text); }
    std::string ini() const { return readWholeFile(iniPath()); }

    panel::PanelServices services() {
        panel::PanelServices s;
        s.openServiceManager = [this] { return registry.open(); };
        s.sleep = [this](std::chrono::milliseconds) { ++sleeps; };
        s.engine = engine;
        s.mailTester = mailTester;
        s.messages = messages;
        s.browseForFolder = [this](const QString& initial, const panel::FolderQuestion& q) {
            browseQuestions << QString::fromLatin1(q.caption) + " / " + q.title + " / " + initial;
            return browseResult;
        };
        s.openFolder = [this](const QString& folder) {
            openedFolders << folder;
            return folderOpens;
        };
        s.trayAvailable = [this] { return trayAvailable; };
        s.mayChangeSettings = mayChangeSettings;
        s.maySeeSettings = maySeeSettings;
        s.runDialog = [this](QDialog& dialog) {
            return dialogScript ? dialogScript(dialog) : int(QDialog::Rejected);
        };
        s.chooseProgramFile = [this](QWidget*) {
            return programFiles.isEmpty() ? QString() : programFiles.takeFirst();
        };
        s.associatedProgram = [this](const std::string& itemName) {
            return panel::LookupAssociatedProgram(itemName, desktop, searchPath());
        };
        s.fileManager = [this] {
            return fileManagerInstalled ? panel::LookupFileManager(desktop, searchPath())
                                        : panel::AssociatedProgram{};
        };
        return s;
    }

    std::string searchPath() const { return (dir.path() / "bin").string(); }
    // The file manager's path as the editor lists it (links resolved).
    QString fileManagerPath() const {
        return QString::fromStdString(
            std::filesystem::canonical(searchPath() + "/nautilus").string());
    }

    TempDir dir;
    fake::FakeServiceRegistry registry;
    int sleeps = 0;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>();
    std::shared_ptr<ScriptedMailTester> mailTester = std::make_shared<ScriptedMailTester>();
    panel::BrowseResult browseResult;
    // "caption / title / initial folder" of each folder browser opened.
    QStringList browseQuestions;
    QStringList openedFolders;
    bool folderOpens = true;
    bool fileManagerInstalled = true;
    bool trayAvailable = true;
    bool mayChangeSettings = true;
    bool maySeeSettings = true;
    // Drives the item editor (a QWizard) and returns how it ended; none: it is cancelled.
    std::function<int(QDialog&)> dialogScript;
    // Answers of the program file dialog, in order; an empty text or none left: cancelled.
    QStringList programFiles;
    platform::XdgDirs desktop;
};

}  // namespace paneltest
