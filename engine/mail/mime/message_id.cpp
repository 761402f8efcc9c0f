/*
 * Builds a Message-ID value: 16 random bytes written as 32 lowercase hex digits, then '@', then
 * the given domain when usableDomain accepts it, else "localhost.invalid".
 */
#include "mime/message_id.h"

#include <cstdint>

#include "platform/random_bytes.h"

namespace mail {
namespace {

constexpr size_t kRandomBytes = 16;
constexpr size_t kMaxDomain = 253;

bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool usableDomain(std::string_view domain) {
    // The brackets are stripped and the checks below apply to what is inside, so "[]" or "[.x]"
    // are refused like bare names.
    if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']')
        domain = domain.substr(1, domain.size() - 2);  // an address literal: digits and dots
    if (domain.empty() || domain.size() > kMaxDomain || domain.front() == '.' ||
        domain.back() == '.') {
        return false;
    }
    for (char c : domain) {
        if (!isHostNameCharacter(c))
            return false;
    }
    return true;
}

}  // namespace

std::string NewMessageId(std::string_view domain) {
    uint8_t random[kRandomBytes];
    if (!platform::fillRandomBytes(random, sizeof random))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (uint8_t byte : random) {
        // High nibble first: byte 0x3A gives "3a".
        id += kDigits[byte >> 4];
        id += kDigits[byte & 15];
    }
    id += '@';
    id += usableDomain(domain) ? domain : std::string_view("localhost.invalid");
    return id;
}

}  // namespace mail
