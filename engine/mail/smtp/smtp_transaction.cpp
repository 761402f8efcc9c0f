// The transaction half of CSmtp: MAIL FROM, RCPT TO, DATA and the whole SendMail.
#include <string>

#include "mime/mail_message.h"
#include "mime/message_id.h"
#include "platform/host_name.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_protocol.h"

namespace mail {
namespace {

// How often MAIL FROM is sent again after 530 ("authentication required") and a login that
// the server accepted. A login that fails, or no login at all, ends the loop at once.
constexpr int kMaxLoginsForMailFrom = 2;

bool holdsEightBitText(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

}  // namespace

int CSmtp::SendMailFrom(const char* address) {
    return sendMailFrom(address ? address : "", false);
}

int CSmtp::sendMailFrom(const std::string& address, bool eightBitBody) {
    if (!fitsOneLine(address)) {
        fail("MAIL FROM", "the sender's address holds a line break");
        return -1;
    }
    // Servers that offer 8BITMIME are told when the body is 8-bit text, so that they neither
    // refuse it nor damage it on the way.
    const bool declare = eightBitBody && extended_ && offered_.eightBitMime;
    const std::string line =
        "MAIL FROM: <" + address + ">" + (declare ? " BODY=8BITMIME" : "") + "\r\n";
    int code = talk("MAIL FROM", line);
    std::string refusal = lastReply_;
    for (int login = 0; code == 530 && login < kMaxLoginsForMailFrom; ++login) {
        if (login_.empty() || Authenticate() != 0)
            break;
        code = talk("MAIL FROM", line);
        refusal = lastReply_;
    }
    if (code == 250)
        return 0;
    // The refusal is MAIL FROM's, whatever the login attempt after it said.
    step_ = "MAIL FROM";
    lastReply_ = std::move(refusal);
    reportError(code);
    return code;
}

int CSmtp::SendRcptTo(const char* address) {
    std::string value = address ? address : "";
    if (!fitsOneLine(value)) {
        fail("RCPT TO", "a recipient's address holds a line break");
        return -1;
    }
    int code = talk("RCPT TO", "RCPT TO: <" + value + ">\r\n");
    if (code == 250 || code == 251)
        return 0;
    OnReplyNotice(code, lastReply_.c_str());
    return code;
}

std::string CSmtp::messageDomain() const {
    if (!helloName_.empty())
        return helloName_;
    return fullName_.empty() ? platform::localHostName() : fullName_;
}

bool CSmtp::render(CMailMessage& message, std::string& text) {
    if (message.messageId.empty())
        message.messageId = NewMessageId(messageDomain());
    // A server that does not announce 8BITMIME may drop or damage bytes above 0x7F.
    message.sevenBitOnly = !(extended_ && offered_.eightBitMime);
    return SerializeMessage(message, text);
}

int CSmtp::SendData(CMailMessage& message) {
    std::string text;
    if (!render(message, text)) {
        fail("message", "the message cannot be rendered safely");
        return -1;
    }
    return sendDataText(text);
}

int CSmtp::sendDataText(const std::string& rendered) {
    // The end-of-data line follows the message's last line end; a message that ends without
    // one gets it first. So the server stores exactly the rendered text, and no empty line is
    // added to the end of the last part.
    std::string text = rendered;
    bool endsWithLineEnd = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    text += endsWithLineEnd || text.empty() ? ".\r\n" : "\r\n.\r\n";
    int code = talk("DATA", "DATA\r\n");
    if (code != 354) {
        reportError(code);
        return code;
    }
    code = talk("end of data", text);
    if (code == 250)
        return 0;
    reportError(code);
    return code;
}

int CSmtp::SendMail(CMailMessage& message) {
    if (message.sender.address.empty()) {
        fail("message", "no sender");
        return -1;
    }
    if (message.recipient.address.empty() && message.furtherRecipients.empty()) {
        fail("message", "no recipient");
        return -1;
    }
    // A CR or LF in an address, a display name or the subject would add commands or headers.
    // Rendered before MAIL FROM: a message that cannot be rendered safely is refused while the
    // server has been told nothing, and the body's kind is known for the BODY parameter.
    std::string problem;
    std::string text;
    if (!ValidateMessage(message, &problem) || !render(message, text)) {
        fail("message", problem.empty() ? "the message cannot be rendered safely" : problem);
        return -1;
    }
    int result = sendMailFrom(message.sender.address, holdsEightBitText(text));
    if (result != 0)
        return result;

    int accepted = 0;
    auto offer = [&](const CMailAddress& to) {
        result = SendRcptTo(to.address.c_str());
        if (result == 0)
            ++accepted;
    };
    if (!message.recipient.address.empty())
        offer(message.recipient);
    for (const CMailAddress& to : message.furtherRecipients)
        offer(to);
    for (const CMailAddress& to : message.blindRecipients)
        offer(to);
    if (accepted == 0) {
        reportError(result);
        return result;
    }
    return sendDataText(text);
}

}  // namespace mail
