/*
 * Turns a CMailMessage into MIME text. ValidateMessage first refuses any field holding a line
 * break or NUL byte, and any header that cannot be written as one folded line. Renderer then
 * writes the header block, then each part and each attachment, separated by boundaries when there
 * is more than one item. Renderer writes straight into the caller's string, and SerializeMessage
 * clears that string on any failure. Rendering also changes the message: its Content-Type,
 * MIME-Version and Message-ID headers are replaced, and an Auto multipart kind is resolved.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "mime/content_encoders.h"
#include "mime/header_text.h"
#include "mime/mail_environment.h"
#include "mime/mail_message.h"
#include "platform/ascii_text.h"

namespace mail {
namespace {

constexpr std::string_view kPreamble = "This is a multipart message in MIME format";

std::string boundary(const char* prefix, uint32_t tick) {
    char text[64];
    // The tick is written as 8 uppercase hex digits: a tick of 255 gives the prefix followed by
    // "000000FF".
    std::snprintf(text, sizeof text, "%s%8.8X", prefix, static_cast<unsigned>(tick));
    return text;
}

const char* multipartName(MultipartKind kind) {
    switch (kind) {
        case MultipartKind::Mixed:
            return "mixed";
        case MultipartKind::Related:
            return "related";
        default:
            // Every kind other than Mixed and Related is written as alternative.
            return "alternative";
    }
}

bool isTextType(std::string_view contentType) {
    return platform::startsWithIgnoringCase(contentType, "text/");
}

// The whole file, or nothing when it is missing, not a regular file or cannot be read.
std::optional<std::string> readAttachmentFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    // The buffer is sized from this value and exactly that many bytes must be read, so a short
    // read returns nothing.
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string data(size, '\0');
    // An empty file is not read at all and is returned as empty content.
    if (size > 0 && !file.read(data.data(), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return data;
}

// The name shown to the recipient: the alternative name, else the file's own name.
std::string shownName(const CMailAttachment& attachment) {
    if (!attachment.alternativeName.empty())
        return attachment.alternativeName;
    // Only '/' separates directories: "dir/report.pdf" is shown as "report.pdf".
    size_t slash = attachment.fileName.rfind('/');
    return slash == std::string::npos ? attachment.fileName : attachment.fileName.substr(slash + 1);
}

// The encoding to render with: 8-bit content becomes quoted-printable for a server that takes
// only 7-bit data, so no byte above 0x7F reaches it raw.
MailEncoding transportEncoding(MailEncoding asked, bool sevenBitOnly, const void* data,
                               size_t length) {
    if (!sevenBitOnly)
        return asked;
    // Values outside the SevenBit..Base64 range mean "detect", and DetectEncoding decides.
    bool automatic = asked < MailEncoding::SevenBit || asked > MailEncoding::Base64;
    MailEncoding resolved = automatic ? DetectEncoding(data, length) : asked;
    // Only an EightBit result is changed. Any other result returns the asked value as it was:
    // asked Base64 stays Base64.
    return resolved == MailEncoding::EightBit ? MailEncoding::QuotedPrintable : asked;
}

// Renders the message into `out`; false when a heading cannot be carried.
class Renderer {
  public:
    Renderer(CMailMessage& message, std::string& out)
        : message_(message), environment_(message.Environment()), out_(out) {}

    bool render();

  private:
    // A heading that FoldLongLines refuses fails the whole render.
    bool appendHeading(std::string heading) {
        if (!FoldLongLines(heading))
            return false;
        out_ += heading;
        return true;
    }
    bool renderPart(const CMailPart& part, const std::string& boundaryText);
    bool renderAttachment(const CMailAttachment& attachment, const std::string& outer);

    CMailMessage& message_;
    const MailEnvironment& environment_;
    std::string& out_;
};

bool Renderer::render() {
    CMailHeaderList& headers = message_.headers;
    size_t items = message_.parts.size() + message_.attachments.size();
    bool hasAttachments = !message_.attachments.empty();

    // The old header is removed first so that a repeated render adds no second one. A single item
    // gets no top-level Content-Type here.
    headers.RemoveHeader("Content-Type");
    std::string outer;
    if (items > 1) {
        outer = boundary("CSmtpMsgPart123X456_000_", environment_.TickCount());
        // The resolved kind is written back into the message.
        if (message_.multipartKind == MultipartKind::Auto) {
            message_.multipartKind =
                hasAttachments ? MultipartKind::Mixed : MultipartKind::Alternative;
        }
        headers.AddHeader("Content-Type", std::string("multipart/") +
                                              multipartName(message_.multipartKind) +
                                              ";\r\n\tboundary=\"" + outer + "\"");
    }
    headers.RemoveHeader("MIME-Version");
    headers.AddHeader("MIME-Version", "1.0");
    // Removed even when messageId is empty, so no old id remains.
    headers.RemoveHeader("Message-ID");
    if (!message_.messageId.empty())
        headers.AddHeader("Message-ID", "<" + message_.messageId + ">");
    CommitHeaders(message_);

    std::string block;
    // Walks from the last entry down to the first. `i-- > 0` stops after index 0 without unsigned
    // wrap-around.
    for (size_t i = headers.Count(); i-- > 0;) {
        block += headers.Name(i) + ": " + headers.Value(i) + "\r\n";
    }
    if (!appendHeading(std::move(block)))
        return false;

    // The preamble is written only for multipart messages.
    if (!outer.empty())
        out_ += "\r\n" + std::string(kPreamble) + "\r\n";
    std::string inner;
    // Example: two parts and one attachment give an outer mixed section. It holds a nested
    // alternative section with both parts, followed by the attachment. With a single part, that
    // part sits directly under the outer boundary.
    if (hasAttachments && message_.parts.size() > 1) {
        inner = boundary("CSmtpMsgPart123X456_001_", environment_.TickCount());
        out_ += "\r\n--" + outer + "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" +
                inner + "\"\r\n";
    }
    for (const CMailPart& part : message_.parts) {
        // With a single item both boundaries are empty, so renderPart writes no delimiter.
        if (!renderPart(part, inner.empty() ? outer : inner))
            return false;
    }
    // The inner section is closed before the attachments so that they belong to the outer one.
    if (!inner.empty())
        out_ += "\r\n--" + inner + "--\r\n";
    for (const CMailAttachment& attachment : message_.attachments) {
        if (!renderAttachment(attachment, outer))
            return false;
    }
    if (!outer.empty())
        out_ += "\r\n--" + outer + "--\r\n";
    return true;
}

bool Renderer::renderPart(const CMailPart& part, const std::string& boundaryText) {
    if (!boundaryText.empty())
        out_ += "\r\n--" + boundaryText + "\r\n";
    std::string heading = "Content-Type: " + part.contentType;
    // A charset is added only for "text/" types, compared ignoring case.
    if (isTextType(part.contentType))
        heading += ";\r\n\tcharset=\"" + QuoteText(part.charset) + "\"";
    heading += "\r\n";

    // A copy is encoded, so the message's part text stays as it was.
    std::string text = part.text;
    std::string encodingName;
    EncodeContent(
        transportEncoding(part.encoding, message_.sevenBitOnly, part.text.data(), part.text.size()),
        text, encodingName, nullptr, 0, environment_);

    heading += "Content-Transfer-Encoding: " + encodingName;
    if (!part.contentId.empty())
        heading += "\r\nContent-ID: <" + part.contentId + ">";
    if (!appendHeading(std::move(heading)))
        return false;
    // The blank line ends the part's header lines. The body follows it.
    out_ += "\r\n\r\n";
    out_ += text;
    return true;
}

bool Renderer::renderAttachment(const CMailAttachment& attachment, const std::string& outer) {
    std::optional<std::string> data = readAttachmentFile(attachment.fileName);
    if (!data)
        return true;  // left out without notice

    if (!outer.empty())
        out_ += "\r\n--" + outer + "\r\n";
    std::string name = shownName(attachment);
    std::string contentType = "application/octet-stream";
    // Without a dot the type stays application/octet-stream unless mimeType is set.
    if (size_t dot = name.find('.'); dot != std::string::npos) {
        // The whole tail from the first '.': "a.tar.gz" looks up ".tar.gz".
        if (auto registered =
                environment_.RegisteredContentType(std::string_view(name).substr(dot))) {
            contentType = *registered;
        }
    }
    // An explicit mimeType takes precedence over the type looked up from the name.
    if (!attachment.mimeType.empty())
        contentType = attachment.mimeType;

    std::string heading = "Content-Type: " + contentType;
    if (isTextType(contentType))
        heading += ";\r\n\tcharset=\"" + QuoteText(attachment.charset) + "\"";
    heading += ";\r\n\tname=\"" + QuoteText(name) + "\"\r\n";

    std::string body;
    std::string encodingName;
    // Unlike a part, the input comes as the file's bytes, and `body` starts empty.
    EncodeContent(
        transportEncoding(attachment.encoding, message_.sevenBitOnly, data->data(), data->size()),
        body, encodingName, data->data(), data->size(), environment_);
    // Releases the raw file bytes, so only the encoded body is kept while the rest is appended.
    data.reset();

    heading += "Content-Transfer-Encoding: " + encodingName + "\r\n";
    heading += std::string("Content-Disposition: ") +
               (attachment.isInline ? "inline" : "attachment") + ";\r\n\tfilename=\"" +
               QuoteText(name) + "\"";
    if (!attachment.contentId.empty())
        heading += "\r\nContent-ID: <" + attachment.contentId + ">";
    if (!appendHeading(std::move(heading)))
        return false;
    out_ += "\r\n\r\n";
    out_ += body;
    return true;
}

bool checkField(std::string_view value, const char* what, std::string* problem) {
    if (!HasLineBreakOrNul(value))
        return true;
    // `problem` is written only on failure and only when it is not null.
    if (problem)
        *problem = std::string(what) + " holds a line break or a zero byte";
    return false;
}

bool checkAddress(const CMailAddress& address, const char* what, std::string* problem) {
    return checkField(address.address, what, problem) &&
           checkField(address.displayName, what, problem);
}

// A header value may be folded (CR LF followed by a blank or TAB); no other CR, LF or NUL.
bool validHeaderValue(std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\0' || c == '\n')
            return false;
        if (c == '\r') {
            // A CR must be followed by LF and a blank or TAB: "a\r\n b" passes, while "a\r\n" and
            // "a\r\nb" fail.
            if (i + 2 >= value.size() || value[i + 1] != '\n')
                return false;
            if (value[i + 2] != ' ' && value[i + 2] != '\t')
                return false;
            // Skips the LF. The loop's increment then steps past the blank.
            i += 1;
        }
    }
    return true;
}

}  // namespace

bool ValidateMessage(const CMailMessage& message, std::string* problem) {
    if (!checkAddress(message.sender, "the sender", problem) ||
        !checkAddress(message.recipient, "the recipient", problem) ||
        !checkField(message.subject, "the subject", problem) ||
        !checkField(message.messageId, "the message id", problem)) {
        return false;
    }
    for (const auto& address : message.furtherRecipients) {
        if (!checkAddress(address, "a further recipient", problem))
            return false;
    }
    for (const auto& address : message.blindRecipients) {
        if (!checkAddress(address, "a blind recipient", problem))
            return false;
    }
    for (const auto& part : message.parts) {
        if (!checkField(part.contentType, "a part's content type", problem) ||
            !checkField(part.charset, "a part's charset", problem) ||
            !checkField(part.contentId, "a part's content id", problem)) {
            return false;
        }
    }
    for (const auto& attachment : message.attachments) {
        if (!checkField(attachment.mimeType, "an attachment's content type", problem) ||
            !checkField(attachment.charset, "an attachment's charset", problem) ||
            !checkField(attachment.contentId, "an attachment's content id", problem) ||
            !checkField(attachment.fileName, "an attachment's file name", problem) ||
            !checkField(attachment.alternativeName, "an attachment's name", problem)) {
            return false;
        }
    }
    const CMailHeaderList& headers = message.headers;
    for (size_t i = 0; i < headers.Count(); ++i) {
        const std::string& name = headers.Name(i);
        // A colon inside the name would end the name early in the written line.
        bool nameOk =
            !name.empty() && !HasLineBreakOrNul(name) && name.find(':') == std::string::npos;
        // Checking stops at the first bad header, and the message names that header.
        if (!nameOk || !validHeaderValue(headers.Value(i))) {
            if (problem)
                *problem = "the header \"" + name + "\" cannot be written safely";
            return false;
        }
    }
    return true;
}

bool SerializeMessage(CMailMessage& message, std::string& output) {
    // Cleared at once, so a message that fails validation leaves empty output.
    output.clear();
    if (!ValidateMessage(message))
        return false;
    Renderer renderer(message, output);
    if (renderer.render())
        return true;
    // Drops whatever part of the message had been written before the failure.
    output.clear();
    return false;
}

}  // namespace mail
