/*
 * Shows a non-native Qt folder dialog with a title label placed above its own widgets, and returns
 * the chosen folder ending in '/'. BrowseForFolder sets the start folder, options and title, runs
 * the dialog modally and turns its selection into a BrowseResult.
 */
#include "folder_browser.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace panel {

namespace {

// Puts `title` above everything else in the file dialog's grid.
void addTitle(QFileDialog& dialog, const QString& title) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    // Items are taken from the last index down, so takeAt never shifts an index still to be read;
    // each position is read before its item is taken out.
    for (int i = grid->count() - 1; i >= 0; --i) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(i);
        placed.push_back(p);
    }
    const int columns = grid->columnCount();
    grid->addWidget(new QLabel(title, &dialog), 0, 0, 1, columns);
    // Every item goes back one row lower with its old column and spans, which leaves row 0 to the
    // title.
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

}  // namespace

BrowseResult BrowseForFolder(const QString& initial, const FolderQuestion& question) {
    QString start = initial;
    // A trailing '/' is dropped except on the root "/", which keeps its one character.
    if (start.endsWith('/') && start.size() > 1)
        start.chop(1);
    if (start.isEmpty())
        start = QDir::homePath();
    QFileDialog dialog(nullptr, QString::fromLatin1(question.caption), start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    addTitle(dialog, QString::fromLatin1(question.title));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList selected = dialog.selectedFiles();
    // Accepted with nothing selected gives the initial path exactly as passed in.
    if (selected.isEmpty())
        return {true, initial};
    // cleanPath removes a trailing slash except on the root, so one is added back; "/" stays "/".
    QString path = QDir::cleanPath(selected.first());
    if (!path.endsWith('/'))
        path += '/';
    return {true, path};
}

}  // namespace panel
