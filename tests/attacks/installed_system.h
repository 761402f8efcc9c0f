// The installed programs (cvsvc, the engine, vestrald) as a local adversary meets them: entered
// into the built-in service manager and started by root, protecting a folder on a private tmpfs.
//
// Needs root (fanotify, mounts): each test process moves into a mount namespace of its own,
// mounts the tmpfs there and has vestrald watch that file system only; everything ends with the
// test. The warning logs are written as the machine's unprivileged account 65534 (nobody)
// standing in for the log account; attackers act as accounts of their own.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/local_service_manager.h"
#include "second_account.h"
#include "temp_dir.h"

namespace attacks {

namespace fs = std::filesystem;

using test_support::eventually;
using test_support::run;

// An outsider: no account of the machine's, in no group of the system's.
inline const TestAccount kOutsider{4242, 4242, {}};

class InstalledSystem : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Corvantis.ini in the program folder: [Advanced] lines, then [protection] lines.
    void writeIni(const std::string& advanced, const std::string& protection);
    // The protected folder's item, permitting only the program "allowedtool".
    std::string item() const;
    void start();
    void stop();
    // The exit code of opening `path` as the program `tool` ("allowedtool" or "othertool"): 0
    // or the errno value.
    int openAs(const char* tool, const fs::path& path, const char* mode = "r");
    std::string eventLog() const;
    // The registry's record of a running service's process.
    pid_t servicePid(const std::string& name) const;
    // "CVLOG-<today>.txt" as the service names it now.
    static std::string todaysLogName();

    TempDir work_;
    fs::path root_;     // the private tmpfs
    fs::path folder_;   // the protected folder on it, with a.txt
    fs::path program_;  // the program folder: cvsvc, vestrald, libvestral.so, cvprompt
    fs::path scmDir_;
    uid_t logUid_ = 0;
    gid_t logGid_ = 0;

  private:
    std::string sharedName_;
    bool mounted_ = false;
    std::unique_ptr<platform::LocalServiceManager> scm_;
};

}  // namespace attacks
