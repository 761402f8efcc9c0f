/*
 * Checks an edited protected item and stores it in place of the item being edited. FinishMessage
 * maps each refusal to its message text. IsPermittableProgram is the rule a program name and path
 * must meet before they join a list.
 */
#include "panel/item_editor.h"

#include "panel/associated_program.h"
#include "panel/item_text.h"
#include "platform/ascii_text.h"

namespace panel {

const char* FinishMessage(FinishResult result) {
    switch (result) {
        case FinishResult::BlankName:
            return kBlankNameMessage;
        case FinishResult::ExecutableName:
            return kExecutableNameMessage;
        case FinishResult::TooLong:
            return kItemTooLongMessage;
        case FinishResult::Stored:
            break;
    }
    // Stored has no message, so callers get nullptr.
    return nullptr;
}

FinishResult StoreEditedItem(ProtectedItems& items, std::string_view nameValue,
                             const std::vector<PermitRow>& programs) {
    // Both checks look at the name as entered; a name of blanks passes them.
    if (nameValue.empty() || static_cast<unsigned char>(nameValue.front()) < ' ')
        return FinishResult::BlankName;
    if (IsExecutableName(nameValue))
        return FinishResult::ExecutableName;
    const std::string name(TrimBlanks(nameValue));
    // This is the length of the saved item line: the name plus one, and each program name plus one
    // for its ':'. For example, "docs" with "vi" and "ed" gives 5 + 3 + 3 = 11.
    size_t lineLength = name.size() + 1;
    for (const PermitRow& program : programs)
        lineLength += program.name.size() + 1;
    if (lineLength >= kLongItemLine)
        return FinishResult::TooLong;

    // The old item goes first, so the edit replaces it; the new item is added at the end of the
    // list.
    if (items.currentItem)
        items.RemoveProtectedItem(items.currentItem);
    if (ProtectedItemNode* item = items.AddProtectedItem(name)) {
        for (const PermitRow& program : programs)
            items.AddPermittedProgram(item, program.name, program.path, program.description, true);
    }
    return FinishResult::Stored;
}

// Program names are joined with ':' in the saved item line, and a ':' inside a name or path would
// read back as two programs.
bool IsPermittableProgram(std::string_view name, std::string_view path) {
    // The list may hold the path itself as the entry: no ':' in it either.
    return name.find(':') == std::string_view::npos && path.find(':') == std::string_view::npos &&
           !platform::hasLineBreakOrNul(name) && !platform::hasLineBreakOrNul(path);
}

}  // namespace panel
