/*
 * Passes each receive through to the wrapped stream and copies received bytes into the shared
 * buffer until it holds `keep` bytes.
 */
#include "smtp/first_bytes_stream.h"

#include <algorithm>

namespace mail {

long FirstBytesStream::receive(char* buffer, size_t size) {
    long n = inner_->receive(buffer, size);
    if (n > 0 && seen_->size() < keep_)
        seen_->append(buffer, std::min(static_cast<size_t>(n), keep_ - seen_->size()));
    return n;
}

}  // namespace mail
