// The second tab: the protected items and their permitted programs. The list and the item
// editor are not built yet; the tab is in place so the shell and the first-run guidance can
// show it.
#pragma once

#include <QWidget>

namespace panel {

class CPageProtectedFiles : public QWidget {
    Q_OBJECT
  public:
    explicit CPageProtectedFiles(QWidget* parent = nullptr);

    // The protected-item editor, opened by the first-run guidance (nothing to edit yet).
    void EditProtectedItem() {}
};

}  // namespace panel
