#include "platform/program_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The folder of the running executable; empty when it cannot be read.
std::string executableFolder() {
    std::vector<char> path(4096);
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return std::string();
    std::string exe(path.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

std::string programDirectory() {
    if (const char* dir = std::getenv("CORVANTIS_PROGRAM_DIR"); dir && *dir) {
        std::string result(dir);
        if (result.back() != '/')
            result += '/';
        return result;
    }
    // The executable's folder does not change while the process runs, and the warning log asks
    // for it with every line: it is read once (a failed read is tried again next time).
    static std::mutex mutex;
    static std::string known;
    std::lock_guard lock(mutex);
    if (known.empty())
        known = executableFolder();
    return known.empty() ? "./" : known;
}

}  // namespace platform
