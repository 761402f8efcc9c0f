// The control panel's list of protected items (`itemList`), in the order of the configuration
// file, with each item's permitted programs, and the item the editor is to modify
// (`currentItem`). One instance lives for the whole panel, shared by the protected-files page,
// the item editor and the first-run guidance, and is touched only on the user-interface thread.
//
// Nodes are held in lists, so a node keeps its address until it is removed: `currentItem` and
// the results of AddProtectedItem and AddPermittedProgram stay valid until then. Names are
// stored whole; nothing is cut to a fixed width.
#pragma once

#include <list>
#include <string>
#include <string_view>

namespace panel {

struct PermittedProgramNode {
    std::string name;         // the program's file name, e.g. NAUTILUS
    std::string description;  // free text
    std::string path;         // the full path of the program file
};

struct ProtectedItemNode {
    std::string name;  // the item's path pattern, trimmed, as the user wrote it
    // The programs that may access the item, in the order the user listed them.
    std::list<PermittedProgramNode> permitted;
    // A second program list: filled only when AddPermittedProgram is asked for it (the panel
    // never asks), removed with the item.
    std::list<PermittedProgramNode> other;
};

class ProtectedItems {
  public:
    // Empties the list and fills it from section "protection" of the configuration file (see
    // protected_items_file.cpp for the rules); `currentItem` becomes none. Returns the number of
    // items read.
    int LoadProtectedItems();
    // Replaces section "protection" by the list, writing each permitted program's path and
    // description into the section named after it, all in one update of the file. An item or a
    // program section that cannot be stored (an empty name, a name with '=' or a line break or
    // beginning with '[' or ';', a program named like the item section) is left out and the
    // rest written. Returns true when the file holds the whole list afterwards.
    bool SaveProtectedItems() const;

    // The first item whose name equals `text` trimmed of blanks, ASCII case aside (as matching);
    // null when there is none.
    ProtectedItemNode* FindProtectedItem(std::string_view text);
    // Appends a new item with that name and no programs at the tail; returns it (null when
    // memory runs out).
    ProtectedItemNode* AddProtectedItem(std::string_view name);
    // Appends a program at the tail of `item`'s permitted list (`permittedList` true) or of its
    // second list; returns the new node, or null when `item` is null or memory runs out.
    PermittedProgramNode* AddPermittedProgram(ProtectedItemNode* item, std::string_view name,
                                              std::string_view path, std::string_view description,
                                              bool permittedList);
    // Unlinks `item` and frees it with both program lists; when it was `currentItem`, that
    // becomes none. Returns 0, or -1 when `item` is null or not in the list.
    int RemoveProtectedItem(ProtectedItemNode* item);

    const std::list<ProtectedItemNode>& itemList() const { return itemList_; }

    // The item the editor is to modify; null when it is to add a new one.
    ProtectedItemNode* currentItem = nullptr;

  private:
    std::list<ProtectedItemNode> itemList_;
};

}  // namespace panel
