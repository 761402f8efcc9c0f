#include "unit_hardening.h"

#include <sstream>

namespace platform::detail {

namespace {

// One setting and why the service can live with it.
struct Setting {
    const char* line;
    const char* why;
};

// Both services. No setting here gives a service mounts of its own (ProtectSystem=, PrivateTmp=,
// PrivateDevices=, ProtectKernelTunables= and the like all do): the driver's fanotify marks, the
// paths it reads back from event descriptors and the mount table that numbers the drives must be
// the machine's own. PrivateMounts=no says so, and keeps PrivateNetwork= from implying mounts.
// For the same reason ProtectKernelModules=, ProtectKernelLogs= and PrivateIPC= are not set
// (they mount); the bounding sets leave out CAP_SYS_MODULE and CAP_SYSLOG and the filters
// @module instead.
constexpr Setting kCommon[] = {
    {"PrivateMounts=no", "the machine's own mount namespace, whatever else is set"},
    {"NoNewPrivileges=yes", "nothing it runs gains privileges through set-user-ID or file caps"},
    {"RestrictSUIDSGID=yes", "it never makes set-user-ID or set-group-ID files"},
    {"LockPersonality=yes", "it never changes the execution domain"},
    {"RestrictRealtime=yes", "it never asks for real-time scheduling"},
    {"RestrictNamespaces=yes", "it never makes namespaces"},
    {"ProtectHostname=yes", "it never sets the host name (the mailer only reads it)"},
    {"ProtectClock=yes", "it never sets the clock"},
    {"KeyringMode=private", "no kernel keys shared with other services"},
    {"DevicePolicy=closed", "no device nodes beyond /dev/null, /dev/zero and the random ones"},
    {"SystemCallArchitectures=native", "no 32-bit or foreign system calls"},
    {"SystemCallErrorNumber=EPERM", "a refused system call fails instead of killing protection"},
};

// After each service's own list of allowed system calls (the first SystemCallFilter= line makes
// the filter an allow list; a later one starting with ~ takes calls out of it).
constexpr Setting kDeniedSystemCalls[] = {
    {"SystemCallFilter=~@clock @cpu-emulation @debug @module @mount @obsolete @raw-io @reboot "
     "@swap",
     "none of these are ever needed, even where the list above has them"},
};

// The driver: fanotify permission events on every file system, device sockets in /run/vestral.
constexpr Setting kDriver[] = {
    {"SystemCallFilter=@system-service fanotify_init fanotify_mark name_to_handle_at "
     "open_by_handle_at",
     "what a system service uses, fanotify, and folders opened by their handles"},
    {"CapabilityBoundingSet=CAP_SYS_ADMIN CAP_SYS_PTRACE CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH "
     "CAP_FOWNER CAP_CHOWN",
     "fanotify groups and file-system marks (SYS_ADMIN); reading an opener's executable and "
     "system call in /proc (SYS_PTRACE); the event descriptors of files of every user, folders "
     "by handle, removing a refused executable file in anyone's folder (DAC_*, FOWNER); the "
     "devices' group corvantis (CHOWN)"},
    {"RestrictAddressFamilies=AF_UNIX", "it serves Unix sockets only"},
    {"PrivateNetwork=yes",
     "no network at all; the device sockets are in the file system, which stays shared"},
    {"IPAddressDeny=any", "no IP traffic either way"},
    {"MemoryDenyWriteExecute=yes", "it never makes code at run time"},
    {"LimitNOFILE=524288", "each held open keeps a descriptor"},
};

// The protection service: the engine, the prompt agent's socket, the warning log, mail.
constexpr Setting kService[] = {
    {"SystemCallFilter=@system-service", "what a system service uses"},
    {"CapabilityBoundingSet=CAP_SETUID CAP_SETGID CAP_SYS_PTRACE CAP_CHOWN",
     "writing the warning log with the file-system identity of its own account (SETUID, "
     "SETGID); checking which program a prompt agent runs in /proc (SYS_PTRACE); the agent "
     "socket's and the settings file's group corvantis (CHOWN)"},
    {"RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK",
     "the driver and the agent on Unix sockets, mail over TCP after resolving the server's name"},
    {"MemoryDenyWriteExecute=yes", "neither the engine nor OpenSSL makes code at run time"},
};

template <size_t N>
void write(std::ostringstream& out, const Setting (&settings)[N]) {
    for (const Setting& setting : settings)
        out << "# " << setting.why << "\n" << setting.line << "\n";
}

}  // namespace

std::string unitHardening(ServiceType type) {
    std::ostringstream out;
    write(out, kCommon);
    if (type == ServiceType::KernelDriver)
        write(out, kDriver);
    else
        write(out, kService);
    write(out, kDeniedSystemCalls);
    return out.str();
}

}  // namespace platform::detail
