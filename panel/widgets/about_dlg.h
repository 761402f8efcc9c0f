// The About box: the dog icon, "Corvantis Version 2.0" and OK.
#pragma once

#include <QDialog>

namespace panel {

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace panel
