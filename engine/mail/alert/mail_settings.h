// The mail settings of section "Advanced" of Corvantis.ini: the five of alert mail, and the
// three that say how the server is reached.
#pragma once

#include <string>

#include "smtp/smtp_options.h"

namespace mail {

struct MailSettings {
    std::string mailLog;     // "YES" switches alert mail on (exactly, case matters)
    std::string mailAddr;    // the one recipient: address and display name
    std::string mailServer;  // SMTP server: host name or dotted IPv4 address
    std::string mailUser;    // login name, sender address and sender display name
    std::string mailPass;    // login password, plain text
    // How the server is reached; empty means the default.
    std::string mailPort;      // port number; default 25 (465 with "TLS")
    std::string mailSecurity;  // "AUTO" (default), "STARTTLS", "TLS" or "NONE", any case
    std::string mailCAFile;    // PEM file of CAs trusted beside the system's
};

// Reads MailLog from section "Advanced" of the profile file at `path`; when it is exactly "YES",
// reads the seven other keys too (a missing key reads as empty; values lose their trailing white
// space and are otherwise carried whole). When MailLog is not "YES" the others keep what they
// held. Returns true when mail is on and MailAddr, MailServer, MailUser and MailPass are all
// non-empty.
bool ReadMailSettings(const std::string& path, MailSettings& settings);

// Reads all eight keys, whatever MailLog says (for the test command).
void ReadAllMailSettings(const std::string& path, MailSettings& settings);

// True when MailAddr, MailServer, MailUser and MailPass are all non-empty.
bool MailSettingsComplete(const MailSettings& settings);

// Puts MailPort, MailSecurity and MailCAFile into `options` (an empty MailPort leaves the port
// as it is). False, with `problem` naming the key and its value, when MailPort is not a number
// from 1 to 65535 or MailSecurity is none of the four words; `options` is then unchanged. Reads
// no file (the engine's event thread calls it).
bool ApplyConnectionSettings(const MailSettings& settings, SmtpOptions& options,
                             std::string* problem);

// True when `caFile` (MailCAFile) is empty or holds a usable CA certificate; otherwise false
// with `problem` naming the key, the file and the fault (missing, unreadable, not PEM). Reads
// the file: call it on a thread that may wait.
bool CaFileUsable(const std::string& caFile, std::string* problem);

// The name of a security setting as it is written in the file.
const char* MailSecurityName(MailSecurity security);

}  // namespace mail
