#include "program_file_dialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace panel {

namespace {

// Folders and runnable files. QDir::Executable cannot do this in the dialog's model: there it
// hides every file that is readable or writable as well, which is nearly all of them.
class RunnableFilesOnly : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

}  // namespace

void SetUpProgramFileDialog(QFileDialog& dialog) {
    dialog.setWindowTitle(QString::fromLatin1(kProgramDialogCaption));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kProgramFilesFilter));
    dialog.setProxyModel(new RunnableFilesOnly(&dialog));
}

QString ChooseProgramFile(QWidget* parent) {
    QFileDialog dialog(parent);
    SetUpProgramFileDialog(dialog);
    dialog.setDirectory(QStringLiteral("/usr/bin"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

}  // namespace panel
