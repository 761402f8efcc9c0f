/*
 * Turns byte strings from the engine into text that shows every character on one visible line.
 * Well-formed UTF-8 is kept, except characters that would draw as nothing, break the line or turn
 * the text's direction, which become backslash escapes. decodeAt validates one sequence at a time.
 * visibleName walks the bytes; where a sequence is malformed it escapes only the first byte and
 * resumes at the next, so one bad byte never swallows what follows.
 */
#include "prompt/visible_text.h"

#include <QChar>

namespace corvantis::prompt {

namespace {

// Lies above U+10FFFF, so it can never equal a decoded value.
constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

void appendHex(QString& out, char prefix, uint32_t value, int digits) {
    out += QLatin1Char('\\');
    out += QLatin1Char(prefix);
    out += QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// The code point of the well-formed UTF-8 sequence at `at` and its length, or kNoCodePoint
// (overlong forms, surrogates and values beyond U+10FFFF are not well-formed).
char32_t decodeAt(QByteArrayView bytes, qsizetype at, int* length) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    int count = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *length = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return kNoCodePoint;
    }
    // Every continuation byte must lie within the view; a sequence cut off at the end is
    // malformed.
    if (at + count >= bytes.size())
        return kNoCodePoint;
    for (int i = 1; i <= count; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return kNoCodePoint;
        value = (value << 6) | (next & 0x3F);
    }
    // least rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kNoCodePoint;
    *length = count + 1;
    return value;
}

// Characters a label draws as nothing, as a line break, or as a change of direction.
bool hidesItself(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString visibleName(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        // length stays 1 when decoding fails, so the loop steps over one byte.
        int length = 1;
        const char32_t codePoint = decodeAt(bytes, at, &length);
        if (codePoint == kNoCodePoint) {
            // A lone 0xFF, for example, shows as \xFF.
            appendHex(out, 'x', static_cast<unsigned char>(bytes[at]), 2);
        } else if (codePoint == '\n') {
            out += QLatin1String("\\n");
        } else if (codePoint == '\r') {
            out += QLatin1String("\\r");
        } else if (codePoint == '\t') {
            out += QLatin1String("\\t");
        } else if (codePoint < 0x20 || codePoint == 0x7F) {
            appendHex(out, 'x', codePoint, 2);
        } else if (hidesItself(codePoint)) {
            appendHex(out, 'u', codePoint, 4);
        } else {
            out += QString::fromUcs4(&codePoint, 1);
        }
        at += length;
    }
    return out;
}

}  // namespace corvantis::prompt
