/*
 * Builds the fixed-size About box: the application icon, the version text and OK in a single row.
 * OK is the default button and closes the box through accept.
 */
#include "about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_units.h"
#include "panel_icons.h"

namespace panel {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Corvantis"));
    const DialogUnits du(font());
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon().pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Corvantis Version 2.0"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setMinimumWidth(du.x(50));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    // The icon and OK align to the top, and the text takes the row's spare width (stretch 1).
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(du.x(10));
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addWidget(ok, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.x(11), du.y(11), du.x(7), du.y(7));
    layout->addLayout(row);
    // The stretch below the row keeps it at the top when the fixed height is more than the row
    // needs.
    layout->addStretch();
    // At least the box's usual size; wider where the font needs it.
    setFixedSize(sizeHint().expandedTo(du.size(190, 50)));
}

}  // namespace panel
