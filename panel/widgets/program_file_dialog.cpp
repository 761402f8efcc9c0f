#include "program_file_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace panel {

QString ChooseProgramFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Open"), QStringLiteral("/usr/bin"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kProgramFilesFilter));
    // Folders to walk through, and of the files only those that can be run.
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

}  // namespace panel
