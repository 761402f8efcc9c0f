// Publishing a device socket so that its name appears only when it serves: bound under a
// temporary name, given its group and mode, listening, then renamed into place in one step.
// Names are resolved in a folder that openDeviceFolder vetted (ours, nobody else may write in
// it), through its descriptor. Internal to platform.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/device_server.h"
#include "platform/unique_fd.h"

namespace platform::detail {

// The id of group `name`; empty when the name is empty or no such group exists.
std::optional<gid_t> findGroup(const std::string& name);

// Opens the device folder `path`, creating it (0700) when missing, and sets it up: owned by this
// user, group `group` when given, mode 0750 with a group and 0755 without. A symbolic link, a
// folder of another owner and one that anybody may write to are refused with EPERM, since names
// in them could be swapped under us. Invalid on failure; *error gets the errno value.
UniqueFd openDeviceFolder(const std::string& path, std::optional<gid_t> group, int* error);

// Creates the listening socket of device `name` in the folder (`folder` its descriptor, `path`
// its path), with `mode` and `group` (when given); an old socket of that name is replaced. The
// name exists only once the socket listens with its final mode and group. `hook` (may be empty)
// hears each step. Invalid on failure, with nothing left behind; *error gets the errno value.
UniqueFd publishDevice(int folder, const std::string& path, const std::string& name, unsigned mode,
                       std::optional<gid_t> group, const device::PublishHook& hook, int* error);

}  // namespace platform::detail
