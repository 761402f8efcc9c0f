// The mounted file systems in the order of /proc/self/mountinfo. The engine's drive mask and the
// driver's watched mounts both count mounts in this order, so both read them through here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;  // octal escapes (\040 ...) decoded
    std::string fsType;
    std::string source;
};

// The mounts of a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The mounts this process sees now; empty when they cannot be read.
std::vector<MountEntry> readMountInfo();

}  // namespace platform
