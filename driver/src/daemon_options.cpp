/*
 * Parses vestrald's arguments into DaemonOptions, starting from the defaults and the platform's
 * device directory, and supplies the usage text. Apart from --help, each option takes the next
 * argument as its value. An unknown option, a missing value or a value out of range ends parsing
 * with a message in `*error`.
 */
#include "daemon_options.h"

#include <charconv>

#include "platform/device_channel.h"

namespace vestrald {

namespace {

bool parseCount(const std::string& text, unsigned long long max, unsigned long long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepts only if the whole text is decimal digits with a value in [1, max]. "0", "12x", a
    // sign, or a number too big for unsigned long long all fail; for example, "3600001" is refused
    // as a question timeout.
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= max;
}

}  // namespace

const char* daemonUsage() {
    return "usage: vestrald [--device-dir DIR] [--question-timeout MS] [--allow-mount PATH]...\n"
           "                [--max-events N] [--max-held N]\n"
           "Serves the devices VESTRAL and MyControlDevice and guards file opens with fanotify.\n"
           "  --device-dir DIR        folder of the device sockets ($VESTRAL_DEVICE_DIR,\n"
           "                          else /run/vestral)\n"
           "  --question-timeout MS   deny a question unanswered after MS milliseconds (60000)\n"
           "  --allow-mount PATH      watch no file system but those mounted at the given\n"
           "                          paths, whatever the drive mask selects (repeatable)\n"
           "  --max-events N          event entries kept for the reader (8192)\n"
           "  --max-held N            opens held for questions at most (4096); one process\n"
           "                          may hold 1/64 of them, one user 1/16\n";
}

std::optional<DaemonOptions> parseDaemonOptions(const std::vector<std::string>& args,
                                                std::string* error) {
    DaemonOptions options;
    options.deviceDirectory = platform::deviceDirectory();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        // Any argument other than help is treated as an option needing a value, so an unknown
        // option as the last argument is reported as unknown or missing its value.
        if (i + 1 >= args.size()) {
            *error = "unknown option or missing value: " + arg;
            return std::nullopt;
        }
        // The value is consumed before the option is checked, so the error message can name both.
        const std::string& value = args[++i];
        unsigned long long number = 0;
        // An empty device directory is refused, and --allow-mount needs an absolute path; any
        // other mismatch between an option and its value falls to the error branch.
        if (arg == "--device-dir" && !value.empty()) {
            options.deviceDirectory = value;
        } else if (arg == "--question-timeout" && parseCount(value, 3600000, number)) {
            options.questionTimeout = std::chrono::milliseconds(number);
        } else if (arg == "--allow-mount" && !value.empty() && value.front() == '/') {
            options.allowedMounts.push_back(value);
        } else if (arg == "--max-events" && parseCount(value, 1000000, number)) {
            options.maxEvents = static_cast<size_t>(number);
        } else if (arg == "--max-held" && parseCount(value, 65536, number)) {
            options.maxHeld = static_cast<size_t>(number);
        } else {
            *error = "bad option: " + arg + " " + value;
            return std::nullopt;
        }
    }
    // Arguments are taken left to right, so a repeated single-value option keeps its last value,
    // and --help does not stop later arguments from failing the parse.
    return options;
}

}  // namespace vestrald
