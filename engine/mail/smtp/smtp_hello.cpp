// The opening half of CSmtp's dialogue: EHLO / HELO, STARTTLS, AUTH LOGIN, and QUIT.
#include "mime/base64_coder.h"
#include "smtp/smtp_client.h"

namespace mail {
namespace {

// Fresh starts of AUTH LOGIN that a refinement may ask for with OnReplyNotice returning 1.
constexpr int kMaxLoginStarts = 3;

std::string base64Line(const std::string& value) {
    CBase64Coder coder;
    coder.Encode(value.data(), value.size());
    return std::string(coder.EncodedData(), coder.EncodedLength()) + "\r\n";
}

}  // namespace

int CSmtp::greet() {
    // EHLO first: servers that offer AUTH or STARTTLS say so only after EHLO. A server that
    // refuses EHLO is greeted with HELO and is asked for neither.
    int code = -1;
    if (tryExtended_)
        code = talk("EHLO", "EHLO " + helloName_ + "\r\n");
    offered_ = EhloExtensions{};
    if (tryExtended_ && code == 250) {
        extended_ = 1;
        offered_ = parseEhloReply(lastReply_);
        return 0;
    }
    extended_ = 0;
    code = talk("HELO", "HELO " + helloName_ + "\r\n");
    if (code != 250) {
        reportError(code);
        return code;
    }
    return 0;
}

int CSmtp::SendHello() {
    int code = greet();
    if (code != 0)
        return code;
    open_ = 1;
    const bool wantsTls = security_ == MailSecurity::Auto || security_ == MailSecurity::StartTls;
    if (wantsTls && !encrypted_) {
        if (offered_.startTls) {
            startTlsOffered_ = true;
            code = startTls();
            // Refused after it was offered: with Auto the mail may still go out, but no
            // password follows in the clear (Authenticate sees to that).
            if (code == -1 || (code != 0 && security_ == MailSecurity::StartTls))
                return code;
        } else if (security_ == MailSecurity::StartTls) {
            fail("STARTTLS", "the server does not offer STARTTLS, and the settings require it");
            trace("STARTTLS", -1, failure_.text);
            return -1;
        }
    }
    if (!extended_)
        return 0;
    // A refused or withheld login ends the attempt here, where its reason is plain; a server
    // without AUTH LOGIN may still take the mail.
    code = Authenticate();
    return loginEndsAttempt_ ? code : 0;
}

int CSmtp::startTls() {
    int code = talk("STARTTLS", "STARTTLS\r\n");
    if (code != 220) {
        reportError(code);
        return code;
    }
    if (!secureStream())
        return -1;
    // What the server offered in the clear is forgotten; it tells again over TLS.
    return greet() == 0 ? 0 : -1;
}

int CSmtp::Authenticate() {
    loginEndsAttempt_ = false;
    if (login_.empty())
        return 0;
    if (loginRefused_) {
        // Trying the same password again only counts towards the server's lock-out.
        loginEndsAttempt_ = true;
        return 535;
    }
    loginEndsAttempt_ = true;
    // Base64 would carry a CR or LF safely, but no real account holds one: such a value comes
    // from a damaged or hostile setting and is not sent at all.
    if (!fitsOneLine(login_) || !fitsOneLine(password_)) {
        fail("AUTH LOGIN", "the login name or the password holds a line break");
        return -1;
    }
    // Without TLS anyone on the way reads the password; a server that offers no STARTTLS may
    // be one whose offer was removed from its reply on the way.
    if (!encrypted_ && security_ != MailSecurity::None) {
        fail("AUTH LOGIN",
             std::string("not sent: ") +
                 (startTlsOffered_ ? "the server offered STARTTLS but did not start it"
                                   : "the server does not offer STARTTLS") +
                 ", and the password is never sent unencrypted; MailSecurity=NONE allows it");
        trace("AUTH LOGIN", 0, failure_.text);
        return -1;
    }
    loginEndsAttempt_ = false;
    if (!offered_.authLogin) {
        fail("AUTH LOGIN",
             offered_.auth ? "the server offers no AUTH LOGIN, only AUTH " + offered_.authMechanisms
                           : "the server offers no AUTH");
        trace("AUTH LOGIN", 0, "not sent: " + failure_.text);
        return -1;
    }
    for (int start = 0; start < kMaxLoginStarts; ++start) {
        int code = talk("AUTH LOGIN", "AUTH LOGIN\r\n");
        if (code != 334) {
            fail("AUTH LOGIN", code == -1 ? noReplyReason_ : lastReply_);
            OnReplyNotice(code, lastReply_.c_str());
            return code;
        }
        // Clients ignore the prompts' text: servers word them differently. From here on the
        // server has seen credentials, and any answer but 235 counts as a refused login.
        loginEndsAttempt_ = loginRefused_ = true;
        code = talk("AUTH LOGIN user name", base64Line(login_));
        if (code == 334)
            code = talk("AUTH LOGIN password", base64Line(password_));
        if (code == 334) {
            // A third prompt: there is nothing more to give, so the exchange is cancelled.
            reportError(334);
            talk("AUTH LOGIN cancel", "*\r\n");
            return 334;
        }
        if (code == 535) {
            int replacement = OnReplyNotice(535, lastReply_.c_str());
            if (replacement == 0) {
                reportError(535);
                return 535;
            }
            code = replacement;
        }
        if (code == 235) {
            loginEndsAttempt_ = loginRefused_ = false;
            return 0;
        }
        if (code != 1) {
            reportError(code);
            return code;
        }
        // A refinement supplied new credentials and asks for a fresh start.
    }
    // The refinement kept asking for a fresh start: report the refusal that led there.
    reportError(535);
    return 535;
}

int CSmtp::SendQuit() {
    if (!open_)
        return 0;
    int code = talk("QUIT", "QUIT\r\n");
    if (code != 221) {
        // A QUIT that goes wrong after a failure does not hide the failure that ended the mail.
        const SmtpStep ended = failure_;
        reportError(code);
        if (!ended.name.empty())
            failure_ = ended;
    }
    open_ = 0;
    return code == 221 ? 0 : code;
}

}  // namespace mail
