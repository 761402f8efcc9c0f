/*
 * Reads the alert-mail keys of the profile's advanced section into MailSettings and turns the
 * connection keys into SmtpOptions. Each reading function loads the profile once through
 * AdvancedSection, so all keys come from one snapshot of the file. ApplyConnectionSettings checks
 * MailPort and MailSecurity before it changes the options. CaFileUsable stays separate because it
 * opens the certificate file.
 */
#include "alert/mail_settings.h"

#include <string_view>

#include "config/config_file.h"
#include "config/profile_file.h"
#include "platform/tls_client.h"
#include "smtp/smtp_protocol.h"

namespace mail {
namespace {

// Drops trailing blanks, tabs and line-end characters, so "25 \r" gives "25" and a value made only
// of such characters becomes empty.
std::string trimmedEnd(std::string_view value) {
    size_t end = value.find_last_not_of(" \t\r\n\v\f");
    return std::string(end == std::string_view::npos ? std::string_view()
                                                     : value.substr(0, end + 1));
}

// Keeps one loaded profile so that every read made through it sees the same contents; a missing
// key reads as empty.
class AdvancedSection {
  public:
    // One consistent reading of the file for all values.
    explicit AdvancedSection(const std::string& path) : profile_(config::loadProfile(path)) {}
    std::string operator()(std::string_view key) const {
        return trimmedEnd(profile_->value(config::kAdvancedSection, key).value_or(""));
    }

  private:
    std::shared_ptr<const config::ProfileDocument> profile_;
};

void readOthers(const AdvancedSection& read, MailSettings& settings) {
    settings.mailAddr = read("MailAddr");
    settings.mailServer = read("MailServer");
    settings.mailUser = read("MailUser");
    settings.mailPass = read("MailPass");
    settings.mailPort = read("MailPort");
    settings.mailSecurity = read("MailSecurity");
    settings.mailCAFile = read("MailCAFile");
}

// On failure `port` keeps its value. For example, " 587" gives 587, while "0", "65536", "+25" and
// the six-character "123456" all fail.
bool parsePort(std::string_view text, uint16_t& port) {
    // Leading blanks are kept by the reading; a port is digits and nothing else.
    size_t start = text.find_first_not_of(" \t");
    text = start == std::string_view::npos ? std::string_view() : text.substr(start);
    // With at most five digits, `value` stays far below unsigned overflow. The loop still lets
    // 99999 through, and the range test below rejects it.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool ReadMailSettings(const std::string& path, MailSettings& settings) {
    AdvancedSection read(path);
    settings.mailLog = read("MailLog");
    // Only the exact text "YES" turns mail on; "yes" or " YES" leave it off, and the other fields
    // keep their old values.
    if (settings.mailLog != "YES")
        return false;
    readOthers(read, settings);
    return MailSettingsComplete(settings);
}

void ReadAllMailSettings(const std::string& path, MailSettings& settings) {
    AdvancedSection read(path);
    settings.mailLog = read("MailLog");
    readOthers(read, settings);
}

bool MailSettingsComplete(const MailSettings& settings) {
    return !settings.mailAddr.empty() && !settings.mailServer.empty() &&
           !settings.mailUser.empty() && !settings.mailPass.empty();
}

const char* MailSecurityName(MailSecurity security) {
    switch (security) {
        case MailSecurity::StartTls:
            return "STARTTLS";
        case MailSecurity::Tls:
            return "TLS";
        case MailSecurity::None:
            return "NONE";
        // Any enum value other than the three named ones reads as AUTO.
        default:
            return "AUTO";
    }
}

bool ApplyConnectionSettings(const MailSettings& settings, SmtpOptions& options,
                             std::string* problem) {
    // Starts from the caller's port, so an empty MailPort keeps it.
    uint16_t port = options.port;
    if (!settings.mailPort.empty() && !parsePort(settings.mailPort, port)) {
        if (problem)
            *problem = "MailPort \"" + settings.mailPort + "\" is not a port number (1 to 65535)";
        return false;
    }
    MailSecurity security = MailSecurity::Auto;
    std::string_view word = settings.mailSecurity;
    // An empty or all-blank MailSecurity means AUTO. Leading blanks are skipped before the
    // case-insensitive comparison, so " tls" selects Tls.
    if (size_t start = word.find_first_not_of(" \t"); start != std::string_view::npos) {
        word.remove_prefix(start);
        bool known = false;
        for (MailSecurity candidate :
             {MailSecurity::Auto, MailSecurity::StartTls, MailSecurity::Tls, MailSecurity::None}) {
            if (equalsIgnoringCase(word, MailSecurityName(candidate))) {
                security = candidate;
                known = true;
            }
        }
        // A misspelt setting must not quietly become AUTO, which may send the password in the
        // clear where the user asked for TLS.
        if (!known) {
            if (problem)
                *problem = "MailSecurity \"" + settings.mailSecurity +
                           "\" is none of AUTO, STARTTLS, TLS and NONE";
            return false;
        }
    }
    // This point is reached only when both values are valid, so any failure above leaves `options`
    // as it was.
    options.port = port;
    options.security = security;
    options.caFile = settings.mailCAFile;
    return true;
}

bool CaFileUsable(const std::string& caFile, std::string* problem) {
    std::string fault;
    // An empty path is accepted without touching the disk; otherwise the platform check reads the
    // file and fills `fault`.
    if (caFile.empty() || platform::usableCaFile(caFile, &fault))
        return true;
    if (problem)
        *problem = "MailCAFile \"" + caFile + "\" cannot be used: " + fault;
    return false;
}

}  // namespace mail
