// The protected-item editor: a two-step wizard captioned "Protected item
// information" that names an item (CPageItemName) and lists the programs that
// may still access it (CPageitemPermit). Finish replaces the item being
// modified, or appends a new one, in the panel's item list and refreshes the
// protected-files page; in a run of the panel whose first-run question was
// answered Yes it saves the list at once.
#pragma once

namespace panel {

class CPageProtectedFiles;
struct PanelContext;

inline constexpr char kEditorCaption[] = "Protected item information";

// Runs the wizard for `context.items.currentItem` (none: a new item) on behalf
// of `page`.
void EditProtectedItem(CPageProtectedFiles& page, PanelContext& context);

}  // namespace panel
