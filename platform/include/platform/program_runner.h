// Running a helper program (such as systemctl) to completion and collecting what it printed.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProgramResult {
    int exitCode = -1;   // the program's exit status; -1 when it could not run or was killed
    std::string output;  // standard output and standard error, at most 64 KiB
};

// Runs argv[0] (looked up on PATH) with argv, standard input on /dev/null, and waits for it.
ProgramResult runProgram(const std::vector<std::string>& argv);

}  // namespace platform
