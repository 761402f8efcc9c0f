/*
 * A tab widget whose tabs all take the width of the widest tab, each keeping its own height.
 */
#include "tab_control.h"

#include <algorithm>

namespace panel {

QSize EqualTabBar::tabSizeHint(int index) const {
    QSize hint = QTabBar::tabSizeHint(index);
    int widest = 0;
    // Every hint scans all tabs, so adding a wider tab widens them all.
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, QTabBar::tabSizeHint(i).width());
    hint.setWidth(widest);
    return hint;
}

CTabCtrl::CTabCtrl(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new EqualTabBar(this));
}

}  // namespace panel
