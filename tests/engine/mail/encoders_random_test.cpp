// Randomized round trips of the encoders (run under AddressSanitizer in the test build): every
// byte comes back, no line grows past its limit, and garbage given to the decoder is harmless.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mime/base64_coder.h"
#include "mime/content_encoders.h"

namespace {

using mail::MailEncoding;

// Takes the low eight bits of each mt19937 draw. mt19937 output is fixed by the standard, so every
// fixed seed below gives the same bytes on every platform.
std::string randomBytes(std::mt19937& random, size_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Drops each CR LF pair and keeps everything else, lone CR and LF included. This undoes exactly
// what WrapLines inserts into text that had no line ends.
std::string removeLineBreaks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// True when `text` holds a CR or an LF that is not part of a CR LF pair: strict servers refuse
// a mail with one.
bool hasBareLineEnd(const std::string& text) {
    // A CR counts as paired only when LF follows it, and an LF only when CR precedes it. So "\r\n"
    // passes, while "\n\r" has two bare ends.
    for (size_t i = 0; i < text.size(); ++i) {
        bool pairedCr = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        bool pairedLf = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
        if ((text[i] == '\r' && !pairedCr) || (text[i] == '\n' && !pairedLf))
            return true;
    }
    return false;
}

// Only upper-case hex digits are accepted, so a lower-case escape from the encoder fails the round
// trip. Anything else returns -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes quoted-printable as RFC 2045 says (soft breaks dropped, escapes resolved); fails the
// test on anything malformed.
std::string decodeQuotedPrintable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        // A soft break "=\r\n" is dropped. `i += 2` plus the loop step skips all three bytes.
        if (text.compare(i, 3, "=\r\n") == 0) {
            i += 2;
            continue;
        }
        // An '=' within the last two bytes is an escape cut short. The test fails and decoding
        // stops instead of reading past the end.
        EXPECT_LT(i + 2, text.size() + 0u) << "escape cut short";
        if (i + 2 >= text.size())
            break;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        EXPECT_TRUE(high >= 0 && low >= 0) << "bad escape at " << i;
        // For example, "=3D" gives 3 * 16 + 13 = 61, which is '='.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Longest line of `text` between CR LF pairs (lone LF does not end a line).
size_t longestLine(const std::string& text) {
    // Text without CR LF counts as one line of its whole length. A trailing CR LF adds a final
    // line of length 0.
    size_t longest = 0, start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        size_t length = (end == std::string::npos ? text.size() : end) - start;
        longest = std::max(longest, length);
        if (end == std::string::npos)
            return longest;
        start = end + 2;
    }
}

// Undoes dot-stuffing: at a line start, where a dot is followed by a second dot, the first dot is
// dropped, so "...c" gives "..c". Any LF starts a new line, lone LFs included, just as StuffDots
// treats them.
std::string unstuff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lineStart && text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.')
            continue;
        out += text[i];
        lineStart = text[i] == '\n';
    }
    return out;
}

TEST(EncodersRandom, Base64RoundTripKeepsEveryByte) {
    std::mt19937 random(1);
    mail::CBase64Coder coder;
    for (int round = 0; round < 300; ++round) {
        std::string plain = randomBytes(random, random() % 3000);
        coder.Encode(plain.data(), plain.size());
        std::string encoded(coder.EncodedData(), coder.EncodedLength());
        // Every 3 input bytes become 4 characters, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
        ASSERT_EQ(encoded.size(), (plain.size() + 2) / 3 * 4);
        mail::CBase64Coder decoder;
        decoder.Decode(encoded.c_str());
        // The decoded length counts the padding: 8 characters give 6 bytes even when only 4 were
        // encoded.
        ASSERT_EQ(decoder.DecodedLength(), encoded.size() / 4 * 3);
        std::string back(decoder.DecodedData(), decoder.DecodedLength());
        // Only the first plain.size() bytes are compared, because the padding adds extra bytes.
        ASSERT_EQ(back.substr(0, plain.size()), plain);
        ASSERT_EQ(back.find_first_not_of('\0', plain.size()),
                  std::string::npos);  // pads give zeros

        // The wrapped, dot-stuffed body decodes to the same bytes.
        std::string body, name;
        // The bytes are passed apart from the text, and the body starts empty.
        mail::EncodeContent(MailEncoding::Base64, body, name, plain.data(), plain.size());
        ASSERT_LE(longestLine(body), 76u);
        // The wrapped body is decoded directly, without unstuffing. The base64 alphabet has no
        // dot, so stuffing never changes it; the CR LF breaks must be skipped by Decode for the
        // comparison to hold.
        decoder.Decode(body.c_str());
        ASSERT_EQ(std::string(decoder.DecodedData(), plain.size()), plain);
    }
}

// Random bytes, zeros and non-base64 characters included, are decoded with an explicit length. The
// output must never be longer than the input, and the byte just after it must be zero.
TEST(EncodersRandom, DecodingGarbageStaysInsideTheBuffers) {
    std::mt19937 random(2);
    mail::CBase64Coder coder;
    for (int round = 0; round < 500; ++round) {
        std::string garbage = randomBytes(random, random() % 600);
        coder.Decode(garbage.data(), garbage.size());
        ASSERT_LE(coder.DecodedLength(), garbage.size());
        ASSERT_EQ(coder.DecodedData()[coder.DecodedLength()], '\0');
    }
}

TEST(EncodersRandom, QuotedPrintableRoundTripWithShortLines) {
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        // Any byte but a lone CR (which becomes CR LF); CR LF pairs, lone LFs, blanks and '='
        // are common.
        std::string plain;
        size_t length = random() % 800;
        while (plain.size() < length) {
            switch (random() % 8) {
                case 0:
                    plain += "\r\n";
                    break;
                case 1:
                    plain += ' ';
                    break;
                case 2:
                    plain += '=';
                    break;
                case 3:
                    plain += '\n';
                    break;
                default: {
                    char c = static_cast<char>(random() & 0xFF);
                    // A random CR becomes 'r', because the encoder turns a lone CR into CR LF and
                    // the bytes would not come back equal.
                    plain += c == '\r' ? 'r' : c;
                }
            }
        }
        std::string body, name;
        mail::EncodeContent(MailEncoding::QuotedPrintable, body, name, plain.data(), plain.size());
        // Lone LFs must come out as "=0A", never as a bare line end.
        ASSERT_FALSE(hasBareLineEnd(body)) << body;
        // Dot-stuffing can add one byte to a line, so the 76 limit is checked on the unstuffed
        // text.
        std::string encoded = unstuff(body);
        ASSERT_LE(longestLine(encoded), 76u) << encoded;
        // Each encoded byte must be CR, LF, TAB or printable ASCII (32 to 126).
        for (char c : encoded) {
            auto b = static_cast<unsigned char>(c);
            ASSERT_TRUE(b == '\r' || b == '\n' || b == '\t' || (b >= 32 && b < 127)) << int(b);
        }
        ASSERT_EQ(decodeQuotedPrintable(encoded), plain);
    }
}

TEST(EncodersRandom, WrappingOnlyAddsLineBreaksAndNeverSplitsACharacter) {
    std::mt19937 random(4);
    // The samples span one- to four-byte UTF-8 characters plus the break characters space, dot and
    // hyphen.
    const char32_t samples[] = {U'a', U'Z', U' ', U'.', U'-', U'\u00E9', U'\u20AC', U'\U0001F600'};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        size_t count = random() % 400;
        for (size_t i = 0; i < count; ++i) {
            char32_t cp = samples[random() % 8];
            // A third of the picks become 'x', making runs without break points long enough that
            // cuts must fall at the width.
            if (random() % 3 == 0)
                cp = U'x';  // long runs without break characters
            // The code point is encoded as UTF-8 by hand. For U+20AC: 0xE0 | 0x2 = 0xE2, 0x80 |
            // 0x02 = 0x82, and 0x80 | 0x2C = 0xAC.
            if (cp < 0x80) {
                text += static_cast<char>(cp);
            } else if (cp < 0x800) {
                text += static_cast<char>(0xC0 | (cp >> 6));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                text += static_cast<char>(0xE0 | (cp >> 12));
                text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (cp >> 18));
                text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        // The width runs from 8 to 87, so even a four-byte character fits on one line.
        size_t width = 8 + random() % 80;
        std::string wrapped;
        mail::WrapLines(wrapped, text, width);
        ASSERT_EQ(removeLineBreaks(wrapped), text);
        ASSERT_LE(longestLine(wrapped), width);
        // After each inserted CR LF the next byte must not be a continuation byte (10xxxxxx). A
        // break at the very end has no following byte to check.
        for (size_t i = 0; i + 2 < wrapped.size(); ++i) {
            if (wrapped[i] == '\r' && wrapped[i + 1] == '\n') {
                ASSERT_NE(static_cast<unsigned char>(wrapped[i + 2]) & 0xC0, 0x80)
                    << "split at " << i;
            }
        }
    }
}

TEST(EncodersRandom, AutomaticChoiceLosesNoByteItCanCarry) {
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        // Mostly text, sometimes zero bytes or high bytes, so every choice comes up.
        std::string data;
        size_t length = 1 + random() % 500;
        // `noise` runs from 0 to 3. With 0 no random byte is ever added, so some rounds are plain
        // text and other rounds bring high or zero bytes.
        int noise = static_cast<int>(random() % 4);
        while (data.size() < length) {
            unsigned r = random() % 100;
            if (r < 4) {
                data += "\r\n";
            } else if (static_cast<int>(r % 40) < noise * 3) {
                data += static_cast<char>(random() & 0xFF);
            } else {
                data += static_cast<char>('a' + random() % 26);
            }
        }
        std::string body, name;
        mail::EncodeContent(MailEncoding::Auto, body, name, data.data(), data.size());
        ASSERT_FALSE(hasBareLineEnd(body)) << name << ": " << body;
        std::string encoded = unstuff(body);
        ASSERT_LE(longestLine(encoded), 76u);
        if (name == "base64") {
            mail::CBase64Coder decoder;
            decoder.Decode(encoded.c_str());
            ASSERT_EQ(std::string(decoder.DecodedData(), data.size()), data);
        } else if (name == "quoted-printable") {
            std::string expected = data;
            // A lone CR is expected back as CR LF: "a\rb" becomes "a\r\nb". After the insert the
            // next index holds the LF, so it is not matched again.
            for (size_t i = 0; i < expected.size(); ++i) {  // lone CRs become CR LF
                if (expected[i] == '\r' && (i + 1 == expected.size() || expected[i + 1] != '\n')) {
                    expected.insert(i + 1, "\n");
                }
            }
            ASSERT_EQ(decodeQuotedPrintable(encoded), expected);
        } else {
            // For 7bit and 8bit only the absence of a zero byte is checked, because a zero byte
            // would end the text there.
            ASSERT_EQ(data.find('\0'), std::string::npos) << name << " chosen for a zero byte";
        }
    }
}

}  // namespace
