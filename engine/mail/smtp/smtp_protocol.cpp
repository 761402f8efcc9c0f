/*
 * Applies SMTP's text rules to bytes already received or values about to be sent, without a
 * connection or shared state. A reply ends at its first line whose fourth character is not a
 * hyphen, and its code is the three leading digits. An EHLO reply is read line by line after the
 * greeting to set the offered-extension flags. A value passes for a command line only without CR,
 * LF or NUL.
 */
#include "smtp_protocol.h"
#include "platform/ascii_text.h"

namespace mail {

size_t findReplyEnd(std::string_view received) {
    size_t lineStart = 0;
    while (lineStart < received.size()) {
        size_t lineFeed = received.find('\n', lineStart);
        if (lineFeed == std::string_view::npos)
            break;
        std::string_view line = received.substr(lineStart, lineFeed - lineStart);
        // A line of three bytes or fewer ends the reply too. For "250-a\n250 b\n" the first line
        // continues and the second ends it, returning 12.
        if (line.size() < 4 || line[3] != '-')
            return lineFeed + 1;
        lineStart = lineFeed + 1;
    }
    // The bytes end without a terminating line feed after zero or more continuation lines, so the
    // reply is still incomplete.
    return std::string_view::npos;
}

std::string_view stripFinalLineEnd(std::string_view reply) {
    if (!reply.empty() && reply.back() == '\n')
        reply.remove_suffix(1);
    if (!reply.empty() && reply.back() == '\r')
        reply.remove_suffix(1);
    return reply;
}

int replyCode(std::string_view reply) {
    if (reply.size() < 3)
        return -1;
    int code = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (reply[i] < '0' || reply[i] > '9')
            return -1;
        code = code * 10 + (reply[i] - '0');
    }
    // "250 OK" and "250" give 250; "2500" and "25x" give -1.
    if (reply.size() > 3 && reply[3] != ' ' && reply[3] != '-' && reply[3] != '\r' &&
        reply[3] != '\n') {
        return -1;
    }
    return code;
}

EhloExtensions parseEhloReply(std::string_view reply) {
    EhloExtensions offered;
    // A reply without a line feed has no offer lines, so every flag stays false.
    size_t lineStart = reply.find('\n');  // the first line greets; the offers follow
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        size_t lineEnd = reply.find('\n', lineStart);
        std::string_view line =
            reply.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                      : lineEnd - lineStart);
        // After the last line this is npos, which ends the loop.
        lineStart = lineEnd;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() < 5)
            continue;
        line.remove_prefix(4);  // "250-" or "250 "
        // "AUTH=LOGIN PLAIN" splits into keyword "AUTH" and rest "LOGIN PLAIN".
        size_t keywordEnd = line.find_first_of(" =");
        std::string_view keyword = line.substr(0, keywordEnd);
        std::string_view rest =
            keywordEnd == std::string_view::npos ? std::string_view() : line.substr(keywordEnd + 1);
        if (equalsIgnoringCase(keyword, "STARTTLS")) {
            offered.startTls = true;
        } else if (equalsIgnoringCase(keyword, "8BITMIME")) {
            offered.eightBitMime = true;
        } else if (equalsIgnoringCase(keyword, "AUTH")) {
            // Servers often offer the list twice, as "AUTH" and as the older "AUTH=".
            if (!offered.auth)
                offered.authMechanisms = rest;
            offered.auth = true;
            // For rest "PLAIN LOGIN" the tokens PLAIN, then LOGIN are compared; the second sets
            // authLogin.
            while (!rest.empty()) {
                size_t end = rest.find(' ');
                if (equalsIgnoringCase(rest.substr(0, end), "LOGIN"))
                    offered.authLogin = true;
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
        }
    }
    return offered;
}

bool fitsOneLine(std::string_view value) {
    return !platform::hasLineBreakOrNul(value);
}

}  // namespace mail
