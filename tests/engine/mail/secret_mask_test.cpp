// The mask that keeps the password out of traces, failure lines and logs.
#include "smtp/secret_mask.h"

#include <gtest/gtest.h>

#include "smtp_test_helpers.h"

namespace mail::test {
namespace {

TEST(SecretMask, EveryFormOfThePasswordIsBlottedOut) {
    // The AUTH PLAIN form: NUL, user, NUL, password, 13 bytes in all, then base64.
    const std::string plain = base64(std::string("\0alice\0s3cret", 13));
    struct Case {
        const char* name;
        std::string password;
        std::string text;
        std::string shown;
    };
    // Only the password and its base64 forms are masked: in the short case the raw "pw" stays and
    // only its base64 is replaced, and the mark's own letters are not scanned again.
    const Case cases[] = {
        {"as typed, twice", "s3cret", "535 s3cret is wrong: s3cret",
         "535 (password) is wrong: (password)"},
        {"as AUTH LOGIN sends it", "s3cret", "501 bad czNjcmV0", "501 bad (password)"},
        {"as AUTH PLAIN would send it", "s3cret", "501 bad " + plain, "501 bad (password)"},
        {"short: its base64 only", "pw", "550 pw cHc=", "550 pw (password)"},
        {"a password found inside the mark is not masked again", "word",
         "word d29yZA==", "(password) (password)"},
        {"no password: nothing to blot out", "", "250 ok", "250 ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretMask(c.password, "alice").apply(c.text), c.shown);
    }
}

}  // namespace
}  // namespace mail::test
