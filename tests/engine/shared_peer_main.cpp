// A second process for the shared-data tests: runs FM_ calls of libvestral.so given as arguments,
// in order, and prints what the readers return, one line each.
//   set-gui N | get-gui | hide N | set-warn TAG PATH | get-warn | set-log TAG PATH | get-log
//   write-loop N   writes records 1..N into the warning slot (every word of record i is i)
//   wait-gui N     reads the window handle until it is N, for 20 s at most, and prints it
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "vestral.h"

namespace {

EventRecord record(uint32_t tag, const char* path) {
    EventRecord r{};
    r.Tag = tag;
    std::strncpy(r.Path, path, sizeof(r.Path) - 1);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        auto number = [&] { return static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0)); };
        if (command == "set-gui") {
            FM_SetGuiWnd(number());
        } else if (command == "get-gui") {
            std::printf("%u\n", FM_GetGuiWnd());
            std::fflush(stdout);
        } else if (command == "hide") {
            FM_HidePopup(static_cast<uint8_t>(number()));
        } else if (command == "set-warn" || command == "set-log") {
            uint32_t tag = number();
            EventRecord r = record(tag, argv[++i]);
            command == "set-warn" ? FM_SetDataWarn(r) : FM_SetDataLog(r);
        } else if (command == "get-warn" || command == "get-log") {
            EventRecord r;
            std::memset(&r, 0x5A, sizeof(r));
            command == "get-warn" ? FM_GetDataWarn(&r) : FM_GetDataLog(&r);
            std::printf("%u %s\n", r.Tag, r.Path);
        } else if (command == "wait-gui") {
            const uint32_t wanted = number();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            uint32_t seen = FM_GetGuiWnd();
            while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                seen = FM_GetGuiWnd();
            }
            std::printf("%u\n", seen);
        } else if (command == "write-loop") {
            const uint32_t count = number();
            EventRecord r;
            for (uint32_t n = 1; n <= count; ++n) {
                for (size_t w = 0; w < sizeof(r) / 4; ++w)
                    std::memcpy(reinterpret_cast<char*>(&r) + 4 * w, &n, 4);
                FM_SetDataWarn(r);
            }
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    }
    return 0;
}
