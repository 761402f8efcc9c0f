/*
 * Holds the protected items in itemList_, along with currentItem, the item being edited. Adding
 * returns a pointer to the new node, or null when allocation fails, instead of throwing. Removing
 * an item clears currentItem first if it pointed there.
 */
#include "panel/protected_items.h"

#include <new>

#include "panel/item_text.h"
#include "platform/ascii_text.h"

namespace panel {

ProtectedItemNode* ProtectedItems::FindProtectedItem(std::string_view text) {
    // The lookup trims blanks and ignores case, so " Docs " finds "docs"; the first match wins.
    const std::string_view wanted = TrimBlanks(text);
    for (ProtectedItemNode& item : itemList_) {
        if (platform::equalsIgnoringCase(item.name, wanted))
            return &item;
    }
    return nullptr;
}

ProtectedItemNode* ProtectedItems::AddProtectedItem(std::string_view name) {
    try {
        ProtectedItemNode item;
        item.name = std::string(name);
        return &itemList_.emplace_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PermittedProgramNode* ProtectedItems::AddPermittedProgram(ProtectedItemNode* item,
                                                          std::string_view name,
                                                          std::string_view path,
                                                          std::string_view description,
                                                          bool permittedList) {
    // A null item, as from a failed AddProtectedItem, gives null back.
    if (!item)
        return nullptr;
    auto& list = permittedList ? item->permitted : item->other;
    try {
        // The node takes description before path, the reverse of the parameter order.
        return &list.emplace_back(
            PermittedProgramNode{std::string(name), std::string(description), std::string(path)});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Returns 0 once the item is removed, or -1 for null or an address not in the list; nodes are
// matched by address, not by name.
int ProtectedItems::RemoveProtectedItem(ProtectedItemNode* item) {
    if (!item)
        return -1;
    for (auto it = itemList_.begin(); it != itemList_.end(); ++it) {
        if (&*it != item)
            continue;
        // This is cleared before the erase so currentItem never points at the removed node.
        if (currentItem == item)
            currentItem = nullptr;
        itemList_.erase(it);
        return 0;
    }
    return -1;
}

}  // namespace panel
