/*
 * Builds the wizard step where the item's name is typed or browsed for, laid out in a grid
 * measured in dialog units. initializePage fills the edit box from the item being modified,
 * OnBrowse turns a chosen folder into a pattern, and nameValue gives the text as it stands, which
 * the next step and the editor read.
 */
#include "page_item_name.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialog_units.h"

namespace panel {

CPageItemName::CPageItemName(PanelContext& context, QWidget* parent)
    : QWizardPage(parent), m_context(context) {
    const DialogUnits du(font());
    // The step's template size, 329 by 171 dialog units, turned into pixels once for this page's
    // font.
    m_templateSize = du.size(329, 171);
    auto* prompt = new QLabel(
        QStringLiteral("Please input the folder name or file name to be protected."), this);
    auto* wildcards = new QLabel(
        QStringLiteral("Wild cards supported.(e.g. /My documents/* or /Mydir/*.doc)"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName("itemName");
    auto* browse = new QPushButton(QStringLiteral("&Browse"), this);
    browse->setObjectName("browse");
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &CPageItemName::OnBrowse);
    auto* website = new QLabel(QStringLiteral("   If you want to protect your website from "
                                              "unwanted changes,please browse "
                                              "to\nthe website root folder,and permit only "
                                              "webserver programs to access "
                                              "it."),
                               this);
    website->setObjectName("websiteHint");

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(du.x(7), du.y(7), du.x(7), du.y(7));
    layout->setVerticalSpacing(du.y(4));
    layout->addWidget(prompt, 0, 0, 1, 2);
    layout->addWidget(wildcards, 1, 0, 1, 2);
    layout->addWidget(m_name, 2, 0);
    layout->addWidget(browse, 2, 1);
    // Row 3 is an empty gap of at least 12 vertical units between the edit row and the hint; row 5
    // takes any spare height.
    layout->setRowMinimumHeight(3, du.y(12));
    layout->addWidget(website, 4, 0, 1, 2);
    layout->setRowStretch(5, 1);
}

QString CPageItemName::nameValue() const {
    return m_name->text();
}

void CPageItemName::initializePage() {
    // For a new item (no current item) the box is left unchanged.
    if (const ProtectedItemNode* item = m_context.items.currentItem)
        m_name->setText(QString::fromStdString(item->name));
}

void CPageItemName::OnBrowse() {
    const BrowseResult result = m_context.services.browseForFolder(QString(), kItemFolderQuestion);
    // Cancelling the browser leaves the typed name as it was.
    if (!result.chosen)
        return;
    QString name = result.path;
    if (name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('*');
    m_name->setText(name);
}

QSize CPageItemName::minimumSizeHint() const {
    // Qt's own hint, grown in width and in height to at least the template size.
    return QWizardPage::minimumSizeHint().expandedTo(m_templateSize);
}

QSize CPageItemName::sizeHint() const {
    return QWizardPage::sizeHint().expandedTo(m_templateSize);
}

}  // namespace panel
