// What the protected-item editor does on Finish, without its windows: check the name, then
// replace the item being modified (or add a new one) at the tail of the list with the listed
// programs. The editor's texts live here too.
#pragma once

#include <string_view>
#include <vector>

#include "panel/permit_rows.h"
#include "panel/protected_items.h"

namespace panel {

inline constexpr char kBlankNameMessage[] = "Protected item name can not be blank!";
inline constexpr char kExecutableNameMessage[] =
    "Please use trojan defend sheet to protect executable file(s)!";
// The item's line in the configuration file would end the loading of the list there.
inline constexpr char kItemTooLongMessage[] =
    "Protected item name and program names are too long to be saved!";
// A program whose name holds ':' would read back as other programs; a line break cannot be
// stored in the configuration file.
inline constexpr char kUnusableProgramMessage[] =
    "This program can not be permitted: its name holds ':' or its path a line break!";

enum class FinishResult { Stored, BlankName, ExecutableName, TooLong };

// The message for a result other than Stored; null for Stored.
const char* FinishMessage(FinishResult result);

// Finish with the name as entered and the programs as listed. A name that is empty or begins
// with a control character is blank; an executable name (IsExecutableName) is refused; so is an
// item whose line in the file ("NAME=PROG1:PROG2:") would reach kLongItemLine. After a refusal
// nothing has changed. Otherwise the name is trimmed (its case kept), `items.currentItem` (when
// set) is removed, and a new item with the programs as they stand is appended.
FinishResult StoreEditedItem(ProtectedItems& items, std::string_view nameValue,
                             const std::vector<PermitRow>& programs);

// Whether a program file may be listed: neither its name nor its path (which the list may hold
// as the entry) holds ':', a line break or NUL.
bool IsPermittableProgram(std::string_view name, std::string_view path);

}  // namespace panel
