// A control panel on fakes: a temporary program directory (Corvantis.ini and WarnLog live
// there), an in-memory service manager holding CorvantisSvc, and recording stand-ins for the
// engine, the message boxes, the folder browser, the file manager and the mail test. Modal
// questions are answered from `answers`, never by waiting.
#pragma once

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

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
    bool askYesNo(QWidget*, const QString& text) override {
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
        s.browseForFolder = [this](const QString&) { return browseResult; };
        s.openFolder = [this](const QString& folder) { openedFolders << folder; };
        s.trayAvailable = [this] { return trayAvailable; };
        s.mayChangeSettings = mayChangeSettings;
        return s;
    }

    TempDir dir;
    fake::FakeServiceRegistry registry;
    int sleeps = 0;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>();
    std::shared_ptr<ScriptedMailTester> mailTester = std::make_shared<ScriptedMailTester>();
    panel::BrowseResult browseResult;
    QStringList openedFolders;
    bool trayAvailable = true;
    bool mayChangeSettings = true;
};

}  // namespace paneltest
