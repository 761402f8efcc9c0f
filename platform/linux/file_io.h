// Small pieces shared by the whole-file reader (file_store.cpp) and writer (file_update.cpp).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/file_store.h"

namespace platform::detail {

inline int64_t toNanoseconds(const timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size), toNanoseconds(st.st_mtim),
                        toNanoseconds(st.st_ctim)};
}

// Reads from offset 0 to the end into `content`. False on a read error.
bool readWhole(int fd, std::string& content, size_t sizeHint);
// Writes all of `data` from offset `offset`. False on a write error.
bool writeWhole(int fd, std::string_view data, off_t offset);

}  // namespace platform::detail
