// Unpredictable bytes from the kernel's random number generator, for values another party must
// not guess (message ids, tokens).
#pragma once

#include <cstddef>

namespace platform {

// Fills `size` bytes of `buffer` from getrandom(2), waiting for the generator to be seeded.
// False (the buffer's content then undefined) only when the kernel refuses.
bool fillRandomBytes(void* buffer, size_t size);

}  // namespace platform
