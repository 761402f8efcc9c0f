/*
 * Builds the wizard's last step, which lists and edits the programs allowed to reach the item.
 * Every change goes the same way: a handler edits the PermitRows model, then
 * CollectPermittedPrograms rebuilds the tree from it, marks weak entries and copies the rows into
 * m_programs, which Finish reads. initializePage loads the rows of the item being modified and
 * checks either box when a row already names the file manager or the program associated with the
 * first step's name. Clicking a box afterwards adds or removes that program's row.
 */
#include "page_item_permit.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "dialog_units.h"
#include "page_item_name.h"
#include "panel/item_editor.h"
#include "panel/item_text.h"
#include "panel/program_entry.h"

namespace panel {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CPageitemPermit::CPageitemPermit(PanelContext& context, CPageItemName& namePageRef, QWidget* parent)
    : QWizardPage(parent), m_context(context), m_namePageRef(namePageRef) {
    const DialogUnits du(font());
    m_templateSize = du.size(335, 171);
    // Marks this step as one that can finish the wizard, so Finish is offered here.
    setFinalPage(true);
    auto* label = new QLabel(
        QStringLiteral("These programs are allowed to access the protected folder/files"), this);
    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    add->setObjectName("add");
    auto* remove = new QPushButton(QStringLiteral("&Delete"), this);
    remove->setObjectName("delete");
    for (QPushButton* button : {add, remove}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(du.x(50));
    }
    connect(add, &QPushButton::clicked, this, &CPageitemPermit::OnAdd);
    connect(remove, &QPushButton::clicked, this, &CPageitemPermit::OnDelete);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("programList");
    m_list->setRootIsDecorated(false);
    // One row at most is selected, which is the row Delete removes.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({QStringLiteral("Program name"), QStringLiteral("Program Path"),
                             QStringLiteral("Description")});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Column widths are in pixels, not dialog units, so they do not follow the font.
    const int widths[] = {100, 228, 150};
    for (int column = 0; column < 3; ++column)
        m_list->setColumnWidth(column, widths[column]);

    m_allowExplorer =
        new QCheckBox(QStringLiteral("Allow windows explorer to access.(Copy,delete,rename "
                                     "through explorer)"),
                      this);
    m_allowExplorer->setObjectName("allowExplorer");
    m_allowAssociated = new QCheckBox(QStringLiteral("Allow associated programs to access."), this);
    m_allowAssociated->setObjectName("allowAssociated");
    // clicked: only the user's own clicks, not the boxes set when the step is set
    // up.
    connect(m_allowExplorer, &QCheckBox::clicked, this, &CPageitemPermit::OnAllowExplorer);
    connect(m_allowAssociated, &QCheckBox::clicked, this, &CPageitemPermit::OnAllowAssociated);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(du.x(7), du.y(7), du.x(7), du.y(7));
    layout->addWidget(label, 0, 0);
    layout->addWidget(add, 0, 1);
    layout->addWidget(remove, 0, 2);
    layout->addWidget(m_list, 1, 0, 1, 3);
    layout->addWidget(m_allowExplorer, 2, 0, 1, 3);
    layout->addWidget(m_allowAssociated, 3, 0, 1, 3);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
}

void CPageitemPermit::initializePage() {
    // The associated program is looked up for the name the first step holds when this step is set
    // up.
    const AssociatedProgram associated =
        m_context.services.associatedProgram(m_namePageRef.nameValue().toStdString());
    // Stored for OnAllowExplorer, so later clicks use this same lookup.
    m_fileManager = m_context.services.fileManager();
    if (const ProtectedItemNode* item = m_context.items.currentItem) {
        for (const PermittedProgramNode& program : item->permitted) {
            m_rows.AppendRow({program.name, program.path, program.description});
            // A row with an empty name is listed but never matched against either program.
            if (program.name.empty())
                continue;
            // Boxes are only ever checked here, never cleared; setChecked sends no clicked signal,
            // so no handler runs.
            if (m_fileManager.found && EntryNamesProgram(program.name, m_fileManager.path))
                m_allowExplorer->setChecked(true);
            if (associated.found && EntryNamesProgram(program.name, associated.path))
                m_allowAssociated->setChecked(true);
        }
    }
    // Runs for a new item too, which leaves both the list and m_programs empty.
    CollectPermittedPrograms();
}

void CPageitemPermit::CollectPermittedPrograms() {
    // The selected row's index is kept across the rebuild because clear() drops the selection; if
    // the list has become shorter than that index, nothing is selected afterwards.
    const int selected = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    m_list->clear();
    for (const PermitRow& row : m_rows.rows()) {
        auto* item =
            new QTreeWidgetItem(m_list, {text(row.name), text(row.path), text(row.description)});
        // An entry by path that others than root can change, or that leads to no program, is
        // marked where it is listed.
        if (const char* note = EntryStrengthNote(JudgeProgramEntry(row.name))) {
            item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setToolTip(0, QString::fromUtf8(note));
        }
    }
    if (selected >= 0 && selected < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(selected));
    // m_programs takes the rows in list order, so Finish stores exactly what is shown.
    m_programs = m_rows.rows();
}

void CPageitemPermit::OnAdd() {
    const QString path = m_context.services.chooseProgramFile(this);
    // An empty path adds nothing.
    if (path.isEmpty())
        return;
    // The program by its full path, links resolved: that executable and no other program of
    // the same name.
    const std::string file = ProgramEntryOfPath(path.toStdString());
    // The row's name is the file name of the resolved path, e.g. "/usr/bin/vim" gives "vim"; the
    // name and the full path are checked together.
    const std::string name = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
    if (!IsPermittableProgram(name, file)) {
        m_context.showMessage(this, QString::fromLatin1(kUnusableProgramMessage));
        return;
    }
    // The resolved file is passed as both arguments.
    m_rows.AddProgramFile(file, file);
    CollectPermittedPrograms();
}

void CPageitemPermit::OnDelete() {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected item is used, and single selection allows no more. Its list index
    // equals its row index because the list is rebuilt from the rows in order.
    m_rows.DeleteRow(static_cast<size_t>(m_list->indexOfTopLevelItem(selected.first())));
    // Clearing the selection and the current index before the rebuild means no row is selected
    // after it.
    m_list->clearSelection();
    m_list->setCurrentIndex(QModelIndex());
    CollectPermittedPrograms();
}

void CPageitemPermit::OnAllowExplorer(bool checked) {
    // Without a file manager on this desktop there is nothing to allow: said, and the box stays
    // clear.
    if (!m_fileManager.found) {
        // Unchecks the box the click has just set; setChecked does not emit clicked again.
        m_allowExplorer->setChecked(false);
        m_context.showMessage(this, QString::fromLatin1(kNoFileManagerToAllow));
        return;
    }
    // Checking adds or updates the file manager's row under its description; unchecking removes
    // every row permitting its path.
    if (checked)
        m_rows.AddOrUpdatePermitRow(m_fileManager.entry, m_fileManager.path, kExplorerDescription);
    else
        m_rows.RemoveRowsPermitting(m_fileManager.path);
    CollectPermittedPrograms();
}

void CPageitemPermit::OnAllowAssociated(bool checked) {
    // Looked up afresh on each click, so it follows the first step's name as it is now, unlike the
    // file manager, which is fixed when the step is set up.
    const AssociatedProgram associated =
        m_context.services.associatedProgram(m_namePageRef.nameValue().toStdString());
    // Without an associated program the box keeps the state the user gave it, to
    // no effect.
    if (!associated.found)
        return;
    if (checked)
        m_rows.AddOrUpdatePermitRow(associated.entry, associated.path, kAssociatedDescription);
    else
        m_rows.RemoveRowsPermitting(associated.path);
    CollectPermittedPrograms();
}

QSize CPageitemPermit::minimumSizeHint() const {
    // The same rule as the first step, with this step's template of 335 by 171 dialog units.
    return QWizardPage::minimumSizeHint().expandedTo(m_templateSize);
}

QSize CPageitemPermit::sizeHint() const {
    return QWizardPage::sizeHint().expandedTo(m_templateSize);
}

}  // namespace panel
