// The main window's tab control: tabs of one fixed width, that of the widest tab.
#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace panel {

class EqualTabBar : public QTabBar {
  public:
    using QTabBar::QTabBar;

  protected:
    QSize tabSizeHint(int index) const override;
};

class CTabCtrl : public QTabWidget {
  public:
    explicit CTabCtrl(QWidget* parent = nullptr);
};

}  // namespace panel
