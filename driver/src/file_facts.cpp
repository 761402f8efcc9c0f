/*
 * Pure predicates over FileFacts records: whether a pass may be cached, a deleted name's real
 * text, whether a created file is fresh, whether a file is a program, and whether a name still
 * leads to a held empty file.
 */
#include "file_facts.h"

namespace vestrald {

namespace {
// The window before the hold time: with the one second after it, a file held at 100 qualifies when
// born from 98 through 101.
constexpr int64_t kFreshSeconds = 2;
}

bool mayCache(const FileFacts& opened, const std::optional<FileFacts>& named,
              std::string_view reportedPath) {
    if (opened.links != 1 || !named)
        return false;
    // A relative path, or "/" alone, is refused before any key is compared.
    if (reportedPath.size() < 2 || reportedPath.front() != '/')
        return false;
    return named->key == opened.key && named->mount == opened.mount;
}

std::string_view withoutDeletedMark(std::string_view path, const FileFacts& file) {
    constexpr std::string_view kDeleted = " (deleted)";
    // Stripped only from a file with no links left and only when text remains before the mark, so
    // a live file whose real name ends in " (deleted)" keeps it.
    if (file.links == 0 && path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.remove_suffix(kDeleted.size());
    return path;
}

bool provablyNew(const FileFacts& file, int64_t heldAt, uint32_t openerFsUid, Creation creation) {
    if (!file.regular || file.size != 0 || file.links != 1 || file.owner != openerFsUid)
        return false;
    // An exclusive creation that reached the filter made the file: no clock is needed.
    if (creation == Creation::Exclusive)
        return true;
    if (creation == Creation::Unknown && !file.bornAt)
        return false;
    return bornAround(file, heldAt);
}

bool bornAround(const FileFacts& file, int64_t heldAt) {
    int64_t born = file.bornAt.value_or(file.changedAt);
    // A second of slack for clocks that step between the file system's stamp and ours.
    return born >= heldAt - kFreshSeconds && born <= heldAt + 1;
}

bool isExecutableFile(const FileFacts& file, std::string_view head) {
    if (!file.regular)
        return false;
    if (file.mode & 0111)
        return true;
    return head.starts_with(
               "\x7f"
               "ELF") ||
           head.starts_with("#!");
}

bool sameEmptyFile(const FileFacts& held, const FileFacts& named) {
    return held.key == named.key && named.regular && named.size == 0 && named.links == 1;
}

}  // namespace vestrald
