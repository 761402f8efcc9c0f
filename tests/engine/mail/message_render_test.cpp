/*
 * Checks how mail::SerializeMessage turns a CMailMessage built on a FakeMailEnvironment into
 * message text. Whole renders are compared with fixture files, and other checks search the output
 * for exact header sequences or count how often a string occurs. The fixture class gives every
 * message the same sender, recipient and subject, while the parts and attachments decide between a
 * single-part, alternative, mixed or nested shape. Header fields that carry line breaks must make
 * both ValidateMessage and SerializeMessage fail and leave the output empty. The last test renders
 * one message for servers with and without 8-bit transport.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "fake_mail_environment.h"
#include "mime/mail_message.h"

namespace {

using mail::CMailAddress;
using mail::CMailAttachment;
using mail::CMailMessage;
using mail::CMailPart;
using mail::MailEncoding;

// MAIL_FIXTURE_DIR comes from the build; both the expected .eml files and the attachment inputs
// are read from this folder.
const std::filesystem::path kFixtures = MAIL_FIXTURE_DIR;

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps CRLF pairs exactly as stored, so the comparison with rendered text sees
    // every byte.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search restarts one byte past each hit, so overlapping matches count: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Renders `m` and compares it with a fixture; MAIL_UPDATE_FIXTURES=1 rewrites the fixture.
void expectFixture(CMailMessage& m, const std::string& name) {
    std::string text;
    // An ASSERT inside a void helper ends only this helper on failure; the calling test carries
    // on.
    ASSERT_TRUE(mail::SerializeMessage(m, text));
    auto path = kFixtures / name;
    // Only the first character is checked, so any value starting with 1 rewrites; the fixture is
    // written before the comparison, which then passes against the new text.
    if (const char* update = std::getenv("MAIL_UPDATE_FIXTURES"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(text, readFile(path)) << name;
}

class MessageRender : public ::testing::Test {
  protected:
    // Fixed sender, recipient and subject give every rendered message the same header block, which
    // the fixtures and the exact header searches rely on.
    CMailMessage message() {
        CMailMessage m(environment_);
        m.sender = CMailAddress("watch@example.com", "watch@example.com");
        m.recipient = CMailAddress("admin@example.com", "admin@example.com");
        m.subject = "Corvantis warning message";
        return m;
    }
    static CMailPart text(const char* body, const char* type = "text/plain",
                          MailEncoding encoding = MailEncoding::Auto) {
        // Every part built here carries charset iso-8859-1, which the charset checks in the
        // content-type test look for.
        return CMailPart(body, type, "iso-8859-1", encoding);
    }
    std::string render(CMailMessage& m) {
        std::string text;
        EXPECT_TRUE(mail::SerializeMessage(m, text));
        return text;
    }

    mailtest::FakeMailEnvironment environment_;
    std::string attachmentFile_ = (kFixtures / "attachment.txt").string();
    std::string pixelFile_ = (kFixtures / "pixel.png").string();
};

TEST_F(MessageRender, AlertMailIsASinglePartMessage) {
    CMailMessage m = message();
    m.AddPart(
        text("Corvantis warning messages below,Please check carefully.\r\n\r\n"
             "9:05:07, Operation denied: Process EDIT.EXE tried to access file "
             "/srv/finance/quarterly-report.xls.\r\n"));
    expectFixture(m, "alert_single_part.eml");
}

// One message per shape: two parts, a part plus an attachment, and two parts plus an inline image
// referenced by cid, each matched against its fixture.
TEST_F(MessageRender, ShapesFollowThePartsAndAttachments) {
    CMailMessage two = message();
    two.AddPart(text("Plain text version.\r\n", "text/plain", MailEncoding::SevenBit));
    two.AddPart(text("<p>HTML version, a=b</p>\r\n", "text/html", MailEncoding::QuotedPrintable));
    expectFixture(two, "two_parts_alternative.eml");

    CMailMessage mixed = message();
    mixed.AddPart(text("See the attached file.\r\n"));
    mixed.AddAttachment(CMailAttachment(attachmentFile_.c_str(), nullptr, 0, nullptr, "iso-8859-1",
                                        MailEncoding::Auto));
    expectFixture(mixed, "part_and_attachment_mixed.eml");

    CMailMessage nested = message();
    nested.AddPart(text("Plain text version.\r\n"));
    nested.AddPart(text("<p>HTML <img src=\"cid:logo@corvantis\"></p>\r\n", "text/html"));
    CMailAttachment logo(pixelFile_.c_str(), "logo.png", 1, nullptr, nullptr, MailEncoding::Auto);
    // The contentId matches the cid: reference in the HTML part above.
    logo.contentId = "logo@corvantis";
    nested.AddAttachment(logo);
    expectFixture(nested, "nested_alternative_in_mixed.eml");
}

TEST_F(MessageRender, AttachmentAloneOrNothingAtAll) {
    CMailMessage alone = message();
    alone.AddAttachment(CMailAttachment(attachmentFile_.c_str(), nullptr, 0, nullptr, "utf-8",
                                        MailEncoding::SevenBit));
    std::string text = render(alone);
    // The attachment's headings follow the message headers directly.
    EXPECT_NE(text.find("MIME-Version: 1.0\r\nContent-Type: text/plain;\r\n\tcharset=\"utf-8\";"
                        "\r\n\tname=\"attachment.txt\"\r\nContent-Transfer-Encoding: 7bit\r\n"
                        "Content-Disposition: attachment;\r\n\tfilename=\"attachment.txt\"\r\n\r\n"
                        "first line\r\n"),
              std::string::npos)
        << text;
    // No boundary marker anywhere shows that no multipart wrapper was built around the lone
    // attachment.
    EXPECT_EQ(count(text, "CSmtpMsgPart"), 0u);

    CMailMessage empty = message();
    // A message with neither parts nor attachments still renders headers only: it starts with
    // From, ends with the 19 bytes of "MIME-Version: 1.0" and CRLF, and has no Content-Type.
    text = render(empty);
    EXPECT_EQ(text.find("Content-Type"), std::string::npos);
    EXPECT_EQ(text.substr(0, 6), "From: ");
    EXPECT_EQ(text.substr(text.size() - 19), "MIME-Version: 1.0\r\n");
}

TEST_F(MessageRender, UnreadableAttachmentsAreLeftOut) {
    CMailMessage m = message();
    m.AddPart(text("Only this part.\r\n"));
    // Neither attachment can be read: one path does not exist and the other is the fixture folder.
    m.AddAttachment(
        CMailAttachment("/nonexistent/file.txt", nullptr, 0, nullptr, nullptr, MailEncoding::Auto));
    m.AddAttachment(CMailAttachment(kFixtures.c_str(), nullptr, 0, nullptr, nullptr,
                                    MailEncoding::Auto));  // a folder cannot be read as a file
    std::string text = render(m);
    // The message stays multipart/mixed although both attachments were dropped; one opening and
    // one closing boundary line, with no Content-Disposition, show that only the text part was
    // written.
    EXPECT_NE(text.find("Content-Type: multipart/mixed;"), std::string::npos);
    EXPECT_EQ(count(text, "--CSmtpMsgPart123X456_000_00C0FFEE\r\n"), 1u);
    EXPECT_EQ(count(text, "--CSmtpMsgPart123X456_000_00C0FFEE--\r\n"), 1u);
    EXPECT_EQ(text.find("Content-Disposition"), std::string::npos);
}

TEST_F(MessageRender, ContentTypesCharsetsAndLookups) {
    struct Case {
        const char* shownName;
        const char* mimeType;
        const char* expectedType;
        const char* expectedKey;  // looked up, or "" for no lookup
    };
    // Registers a two-dot extension, so the lookup must key on ".tar.gz" and not only on ".gz".
    environment_.contentTypes[".tar.gz"] = "application/x-compressed-tar";
    // "Notes.TXT" is looked up as ".txt", so keys are lower-cased; "README" has no dot and causes
    // no lookup; an unknown key falls back to application/octet-stream; a given mimeType wins
    // although ".txt" is still looked up.
    const Case cases[] = {
        {"report.tar.gz", nullptr, "application/x-compressed-tar", ".tar.gz"},
        {"Notes.TXT", nullptr, "text/plain", ".txt"},
        {"data.unknown", nullptr, "application/octet-stream", ".unknown"},
        {"README", nullptr, "application/octet-stream", ""},
        {"picture.txt", "Image/PNG", "Image/PNG", ".txt"},  // the given type wins
    };
    for (const Case& c : cases) {
        // lookedUp records each key the fake environment was asked for; it is cleared so each case
        // sees only its own lookups.
        environment_.lookedUp.clear();
        CMailMessage m = message();
        m.AddAttachment(CMailAttachment(attachmentFile_.c_str(), c.shownName, 0, c.mimeType,
                                        "iso-8859-1", MailEncoding::Base64));
        std::string text = render(m);
        EXPECT_NE(text.find(std::string("Content-Type: ") + c.expectedType), std::string::npos)
            << c.shownName;
        // rfind at position 0 is a starts-with test and is case-sensitive, so "Image/PNG" expects
        // no charset.
        bool charset = std::string(c.expectedType).rfind("text/", 0) == 0;
        EXPECT_EQ(text.find("charset=") != std::string::npos, charset) << c.shownName;
        if (*c.expectedKey) {
            ASSERT_EQ(environment_.lookedUp.size(), 1u) << c.shownName;
            EXPECT_EQ(environment_.lookedUp[0], c.expectedKey);
        } else {
            EXPECT_TRUE(environment_.lookedUp.empty()) << c.shownName;
        }
    }

    // Part types: "text/" in any case gets a charset, other types none.
    for (const char* type : {"Text/HTML", "image/png"}) {
        CMailMessage m = message();
        m.AddPart(text("x", type));
        std::string out = render(m);
        // Only "Text/HTML" should gain the charset; the exact string also pins the semicolon, CRLF
        // and tab that put the parameter on its own line.
        bool isText = std::string(type) == "Text/HTML";
        EXPECT_EQ(out.find("Content-Type: " + std::string(type) +
                           ";\r\n\tcharset=\"iso-8859-1\"\r\n") != std::string::npos,
                  isText)
            << out;
    }
}

TEST_F(MessageRender, PresetKindMessageIdAndContentIdsAreWritten) {
    CMailMessage m = message();
    // A preset kind is written as multipart/related, and the last check shows that rendering
    // leaves the field unchanged.
    m.multipartKind = mail::MultipartKind::Related;
    // Given without angle brackets; the Message-ID header shows it enclosed in them.
    m.messageId = "1234@example.com";
    CMailPart part = text("<p>x</p>", "text/html");
    part.contentId = "part1@example.com";
    m.AddPart(part);
    m.AddPart(text("x"));
    std::string out = render(m);
    EXPECT_NE(out.find("Message-ID: <1234@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: "
                       "multipart/related;\r\n\tboundary=\"CSmtpMsgPart123X456_000_00C0FFEE\"\r\n"),
              std::string::npos)
        << out;
    // The Content-ID header comes right after the part's transfer encoding, and this markup-only
    // HTML part gets 7bit under Auto.
    EXPECT_NE(
        out.find("Content-Transfer-Encoding: 7bit\r\nContent-ID: <part1@example.com>\r\n\r\n"),
        std::string::npos);
    EXPECT_EQ(m.multipartKind, mail::MultipartKind::Related);
}

TEST_F(MessageRender, LongHeaderLinesAreFoldedOrTheMessageIsRefused) {
    // Many recipients: one address per line, whatever the total length.
    CMailMessage many = message();
    // 200 extra recipients make the To field far longer than a single line may be.
    for (int i = 0; i < 200; ++i)
        many.AddRecipient(
            CMailAddress(("user" + std::to_string(i) + "@example.com").c_str(), nullptr));
    std::string out = render(many);
    // Each added address starts its own continuation line, after the comma that ends the previous
    // one.
    EXPECT_EQ(count(out, ",\r\n\t<user"), 200u);

    // A subject of 3000 bytes with blanks: folded at blanks, each line at most 998 bytes.
    std::string words;
    // Each word is 6 bytes, a two-byte UTF-8 letter and a blank included; 500 of them make exactly
    // 3000 bytes.
    while (words.size() < 3000)
        words += "w\xC3\xB6rd ";
    CMailMessage longSubject = message();
    longSubject.subject = words;
    out = render(longSubject);
    size_t start = out.find("Subject: ");
    // Date follows Subject directly, so this slice holds the whole folded Subject field.
    size_t end = out.find("\r\nDate: ");
    ASSERT_NE(start, std::string::npos);
    std::string folded = out.substr(start, end - start);
    // Steps past each CRLF; the last segment ends at the slice end, after which from passes the
    // size and the loop stops. The 998 bytes exclude the CRLF.
    for (size_t from = 0, at; from <= folded.size(); from = at + 2) {
        at = folded.find("\r\n", from);
        if (at == std::string::npos)
            at = folded.size();
        EXPECT_LE(at - from, 998u);
    }
    std::string unfolded;
    // Removing only the CRLF pairs must restore the original text, so folding may insert line
    // breaks before existing blanks but no other bytes.
    for (size_t i = 0; i < folded.size(); ++i) {
        if (folded.compare(i, 2, "\r\n") == 0)
            ++i;
        else
            unfolded += folded[i];
    }
    EXPECT_EQ(unfolded, "Subject: " + words);

    // 1200 bytes without a blank cannot be folded: nothing is rendered.
    CMailMessage unbroken = message();
    // 1200 bytes exceed the 998-byte line limit and offer no blank to fold at.
    unbroken.subject = std::string(1200, 's');
    // Seeded with content to show that a refused render empties the output instead of leaving it
    // as it was.
    std::string text = "old";
    EXPECT_FALSE(mail::SerializeMessage(unbroken, text));
    EXPECT_TRUE(text.empty());
}

TEST_F(MessageRender, LineBreaksInHeaderFieldsAreRefused) {
    using Change = std::function<void(CMailMessage&)>;
    // Each case puts CR, LF or NUL into a different header source or header name; one has a CRLF
    // not followed by a blank, which is no valid fold.
    const std::pair<const char*, Change> cases[] = {
        {"sender address", [](CMailMessage& m) { m.sender.address = "a@x\r\nBcc: victim@x"; }},
        {"sender name", [](CMailMessage& m) { m.sender.displayName = "Me\nX-Evil: 1"; }},
        {"recipient name", [](CMailMessage& m) { m.recipient.displayName = "You\r"; }},
        {"further", [](CMailMessage& m) { m.AddRecipient(CMailAddress("b@x\n", nullptr)); }},
        {"blind",
         [](CMailMessage& m) { m.AddBlindRecipient(CMailAddress("c@x\r\nDATA", nullptr)); }},
        {"subject", [](CMailMessage& m) { m.subject = "Hi\r\n\r\nbody"; }},
        {"subject NUL", [](CMailMessage& m) { m.subject = std::string("Hi\0there", 8); }},
        {"message id", [](CMailMessage& m) { m.messageId = "id\n"; }},
        {"part type",
         [](CMailMessage& m) {
             m.AddPart(CMailPart("x", "text/plain\r\nX: y", "a", MailEncoding::Auto));
         }},
        {"attachment name",
         [this](CMailMessage& m) {
             m.AddAttachment(CMailAttachment(attachmentFile_.c_str(), "a\r\n.txt", 0, nullptr,
                                             nullptr, MailEncoding::Auto));
         }},
        {"header value", [](CMailMessage& m) { m.headers.AddHeader("X-Tag", "a\nb"); }},
        {"header fold without blank",
         [](CMailMessage& m) { m.headers.AddHeader("X-Tag", "a\r\nb"); }},
        {"header name", [](CMailMessage& m) { m.headers.AddHeader("X-Tag: 1\r\nX", "b"); }},
    };
    for (const auto& [what, change] : cases) {
        CMailMessage m = message();
        change(m);
        std::string problem;
        // The problem text must explain the refusal, and SerializeMessage must refuse the same
        // message and empty its output.
        EXPECT_FALSE(mail::ValidateMessage(m, &problem)) << what;
        EXPECT_FALSE(problem.empty()) << what;
        std::string text = "old";
        EXPECT_FALSE(mail::SerializeMessage(m, text)) << what;
        EXPECT_TRUE(text.empty()) << what;
    }

    // A properly folded value is fine, and so is a body full of line breaks.
    CMailMessage ok = message();
    // A CRLF followed by a tab is a valid fold and is copied through unchanged.
    ok.headers.AddHeader("X-Tag", "a;\r\n\tb");
    // Body text, even with a bare LF, is not subject to the header check.
    ok.AddPart(text("line\r\n\r\nline\n"));
    EXPECT_TRUE(mail::ValidateMessage(ok));
    EXPECT_NE(render(ok).find("X-Tag: a;\r\n\tb\r\n"), std::string::npos);
}

}  // namespace

TEST(MessageRenderForServer, WithoutEightBitTransportEveryEightBitContentIsQuotedPrintable) {
    // A server that does not offer 8BITMIME gets no byte above 0x7F, whichever way the content
    // came to be 8bit; content that is base64 or 7bit anyway stays as it is.
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) /
        ("corvantis-render-8bit-" + std::to_string(::getpid()) + ".txt");
    // The process id in the name keeps parallel runs from sharing the file; its bytes above 0x7F
    // make the attachment 8-bit text.
    std::ofstream(file, std::ios::binary)
        << "Gr\xFC\xDF"
           "e aus M\xFCnchen, from the team that sends the warnings\r\n";
    mailtest::FakeMailEnvironment environment;
    // The same message is rendered twice: with 8BITMIME three contents go out as 8bit, and without
    // it those three become quoted-printable.
    for (bool sevenBitOnly : {false, true}) {
        SCOPED_TRACE(sevenBitOnly ? "7-bit server" : "8BITMIME server");
        CMailMessage m(environment);
        m.sender = CMailAddress("watch@example.com", nullptr);
        m.recipient = CMailAddress("admin@example.com", nullptr);
        m.sevenBitOnly = sevenBitOnly;
        // Auto on text with a byte above 0x7F gives 8bit on an 8BITMIME server.
        m.AddPart(CMailPart("Caf\xE9 au lait, served at ten past three\r\n", "text/plain",
                            "iso-8859-1", MailEncoding::Auto));
        // Even an explicit EightBit is converted when the server is 7-bit only.
        m.AddPart(CMailPart("a na\xEFve question about the coffee machine\r\n", "text/plain",
                            "iso-8859-1", MailEncoding::EightBit));
        // Pure ASCII is the one 7bit content in both runs.
        m.AddPart(CMailPart("plain\r\n", "text/plain", "us-ascii", MailEncoding::Auto));
        m.AddAttachment(CMailAttachment(file.c_str(), nullptr, 0, "text/plain", "iso-8859-1",
                                        MailEncoding::Auto));
        m.AddAttachment(CMailAttachment((kFixtures / "pixel.png").c_str(), nullptr, 0, nullptr,
                                        nullptr, MailEncoding::Auto));
        std::string text;
        ASSERT_TRUE(mail::SerializeMessage(m, text));
        const bool eightBitByte = std::any_of(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        EXPECT_EQ(eightBitByte, !sevenBitOnly);
        // The three 8bit contents are the Auto part, the EightBit part and the Auto text
        // attachment.
        EXPECT_EQ(count(text, "Content-Transfer-Encoding: 8bit"), sevenBitOnly ? 0u : 3u);
        EXPECT_EQ(count(text, "Content-Transfer-Encoding: quoted-printable"),
                  sevenBitOnly ? 3u : 0u);
        EXPECT_EQ(count(text, "Content-Transfer-Encoding: 7bit"), 1u);
        EXPECT_EQ(count(text, "Content-Transfer-Encoding: base64"), 1u);
        if (sevenBitOnly) {
            // Each high byte appears as = plus two uppercase hex digits, so 0xE9 becomes =E9.
            for (const char* encoded :
                 {"Caf=E9 au lait", "a na=EFve question", "Gr=FC=DFe aus M=FCnchen"})
                EXPECT_NE(text.find(encoded), std::string::npos) << encoded;
        }
    }
    std::filesystem::remove(file);
}
