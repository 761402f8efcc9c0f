/*
 * Builds the protected-items tab: a wrapping list of item names with Add, Delete, Modify, Save and
 * Reload buttons. The context's item store holds the items; the list shows only their names, and a
 * selected row is matched back to its item by its text. Add and Modify set the store's current
 * item and run the editor wizard, which refills the list after Finish. Delete changes the store
 * and the list together, Save writes the store and may restart the service, and Reload reads the
 * store back.
 */
#include "page_protected_files.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_units.h"
#include "item_editor.h"
#include "panel/settings_change.h"

namespace panel {

namespace {

// Every row's text is padded with blanks to this many characters.
constexpr int kRowCharacters = 300;  // a row's text: the name, blanks up to this length
constexpr int kColumnWidth = 300;    // px, the list's single column "Protected Objects List"

}  // namespace

CPageProtectedFiles::CPageProtectedFiles(PanelContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    const DialogUnits du(font());
    auto* label = new QLabel(
        QStringLiteral("These folders and files are currently protected by Corvantis:"), this);
    label->setObjectName("itemsLabel");

    // List mode: one column of rows, further columns to the right when it is
    // full.
    m_list = new QListWidget(this);
    m_list->setObjectName("itemList");
    m_list->setAccessibleName(QStringLiteral("Protected Objects List"));
    m_list->setViewMode(QListView::ListMode);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    // Each cell is 300 px wide and one text line plus 4 px tall; the padded text is clipped at the
    // cell edge, and full columns continue side by side.
    m_list->setGridSize(QSize(kColumnWidth, m_list->fontMetrics().height() + 4));
    m_list->setTextElideMode(Qt::ElideNone);  // the blanks after a name are never "..."
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    struct Button {
        const char* name;
        const char* text;
        void (CPageProtectedFiles::*handler)();
    };
    const Button buttons[] = {
        {"add", "&Add", &CPageProtectedFiles::OnAdd},
        {"delete", "&Delete", &CPageProtectedFiles::OnDelete},
        {"modify", "&Modify", &CPageProtectedFiles::OnModify},
        {"save", "&Save", &CPageProtectedFiles::OnOK},
        {"reload", "&Reload", &CPageProtectedFiles::OnCancel},
    };
    auto* row = new QHBoxLayout;
    for (const Button& b : buttons) {
        // A stretch before Save pushes Save and Reload to the right end of the row, apart from the
        // first three buttons.
        if (b.handler == &CPageProtectedFiles::OnOK)
            row->addStretch();
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(b.name);
        button->setAutoDefault(false);
        button->setMinimumWidth(du.x(50));
        connect(button, &QPushButton::clicked, this, b.handler);
        row->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.x(7), du.y(7), du.x(7), du.y(7));
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addLayout(row);

    // The store is loaded while the page is built, so the list is filled from the start.
    OnInitDialog();
}

void CPageProtectedFiles::OnInitDialog() {
    m_context.items.LoadProtectedItems();
    RefillItemList();
}

void CPageProtectedFiles::RefillItemList() {
    m_list->clear();
    for (const ProtectedItemNode& item : m_context.items.itemList()) {
        QString text = QString::fromStdString(item.name);
        // Names of 300 characters or more are kept whole; shorter ones get blanks, e.g. a
        // 10-character name gets 290.
        if (text.size() < kRowCharacters)
            text += QString(kRowCharacters - text.size(), QLatin1Char(' '));
        m_list->addItem(text);
    }
}

ProtectedItemNode* CPageProtectedFiles::selectedItem(bool& selected) {
    const QList<QListWidgetItem*> rows = m_list->selectedItems();
    // selected reports whether a row was selected; the result can still be null when no item
    // matches that row.
    selected = !rows.isEmpty();
    if (!selected)
        return nullptr;
    // The row's text, padding blanks included, is what FindProtectedItem is given.
    return m_context.items.FindProtectedItem(rows.first()->text().toStdString());
}

void CPageProtectedFiles::OnAdd() {
    // No current item tells the editor to make a new item.
    m_context.items.currentItem = nullptr;
    EditProtectedItem();
}

void CPageProtectedFiles::OnModify() {
    bool selected = false;
    ProtectedItemNode* item = selectedItem(selected);
    if (!selected) {
        m_context.showMessage(this, QString::fromLatin1(kSelectItemMessage));
        return;
    }
    m_context.items.currentItem = item;
    // A selected row that matches no item leaves the current item null and opens nothing.
    if (item)
        EditProtectedItem();
}

void CPageProtectedFiles::OnDelete() {
    bool selected = false;
    ProtectedItemNode* item = selectedItem(selected);
    if (!selected) {
        m_context.showMessage(this, QString::fromLatin1(kSelectItemMessage));
        return;
    }
    m_context.items.currentItem = item;
    if (!item)
        return;
    // The item leaves the store first, then its row leaves the list; the current item is cleared
    // afterwards because it pointed at the removed item.
    m_context.items.RemoveProtectedItem(item);
    delete m_list->takeItem(m_list->row(m_list->selectedItems().first()));
    m_context.items.currentItem = nullptr;
}

void CPageProtectedFiles::OnOK() {
    // Saving needs permission to change settings; without it nothing is written.
    if (!m_context.services.mayChangeSettings) {
        m_context.showMessage(this, notPermittedText());
        return;
    }
    if (!m_context.items.SaveProtectedItems()) {
        m_context.showMessage(this, writeFailedText());
        return;
    }
    // With serviceRunning at 1 but no right to start and stop, the items are saved and said to
    // take effect at the next start.
    if (m_context.state.serviceRunning == 1 && !m_context.state.mayStartAndStop) {
        m_context.showMessage(this, QString::fromLatin1(kSavedForNextStartMessage));
        return;
    }
    if (m_context.state.serviceRunning == 1) {
        // Cancelling keeps the items saved but skips the restart and the saved message.
        if (!m_context.services.messages->askOkCancel(this, QString::fromLatin1(kRestartQuestion)))
            return;
        // The service reads the items when it starts. A request the manager refuses is said;
        // whether the service came up again shows on the run-status page.
        QString refusal = m_context.control.StopProtectService().refusal;
        const QString startRefusal = m_context.control.StartProtectService().refusal;
        // Start is tried even when stop was refused; the stop refusal is shown first, and a start
        // refusal only when stop went through.
        if (refusal.isEmpty())
            refusal = startRefusal;
        if (!refusal.isEmpty())
            m_context.showMessage(this, refusal);
    }
    // Shown when the service is not running (serviceRunning other than 1) or after the restart,
    // after any refusal message.
    m_context.showMessage(this, QString::fromLatin1(kSavedMessage));
}

void CPageProtectedFiles::OnCancel() {
    // Discards unsaved edits by reading the stored items again.
    m_context.items.LoadProtectedItems();
    RefillItemList();
    m_context.showMessage(this, QString::fromLatin1(kLoadedMessage));
}

void CPageProtectedFiles::EditProtectedItem() {
    panel::EditProtectedItem(*this, m_context);
}

void CPageProtectedFiles::keyPressEvent(QKeyEvent* event) {
    // Return and Enter save and Escape reloads; any other key goes to default handling.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnOK();
            return;
        case Qt::Key_Escape:
            OnCancel();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace panel
