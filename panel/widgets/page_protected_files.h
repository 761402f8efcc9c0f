// The second tab: the protected items. Add and Modify open the item editor,
// Delete removes an item from the list, Save writes the list into the
// configuration file and offers to restart the protection service (which reads
// the items only when it starts), Reload reads the file again. Enter in the
// page saves, Escape reloads.
#pragma once

#include <QWidget>

#include "panel_context.h"

class QListWidget;
class QPushButton;

namespace panel {

inline constexpr char kSelectItemMessage[] = "Please select a item!";
inline constexpr char kRestartQuestion[] =
    "You need to restart the protect service to apply the changes,\r\n restart service now?";
inline constexpr char kSavedMessage[] = "Changes saved successful.";
// After Save while the service runs and this user cannot restart it.
inline constexpr char kSavedForNextStartMessage[] =
    "Changes saved successful.\n\nThe protect service reads them when it starts next: only "
    "root can restart it on this machine.";
inline constexpr char kLoadedMessage[] = "Load from config file complete.";

class CPageProtectedFiles : public QWidget {
    Q_OBJECT
  public:
    CPageProtectedFiles(PanelContext& context, QWidget* parent = nullptr);

    // Add (1001): the editor for a new item.
    void OnAdd();
    // Modify (1003): the editor for the selected item.
    void OnModify();
    // Delete (1013): the selected item leaves the list (not yet the file).
    void OnDelete();
    // Save (the page's OK). A user who may not change the settings, or a file that does not
    // take the whole list, gets the reason instead of the restart question.
    void OnOK();
    // Reload (the page's Cancel).
    void OnCancel();

    // Runs the item editor for `currentItem` (none: a new item) on this page.
    void EditProtectedItem();
    // Rebuilds the list from `itemList`.
    void RefillItemList();

    QListWidget* itemListView() const { return m_list; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnInitDialog();
    // The item of the selected row (found by its text); null with no selection or
    // no match. `selected` tells whether a row was selected.
    ProtectedItemNode* selectedItem(bool& selected);

    PanelContext& m_context;
    QListWidget* m_list;  // 1004
};

}  // namespace panel
