// The item editor's program file dialog: one existing program file, chosen among the executable
// files of a folder (programs here carry no extension, so any file name is offered).
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace panel {

inline constexpr char kProgramFilesFilter[] = "Program Files (*)";
inline constexpr char kProgramDialogCaption[] = "Open";

// Makes `dialog` the program file dialog: Qt's own dialog (not the desktop's), one existing
// file, the folders to walk through and, of the files, those this user may run.
void SetUpProgramFileDialog(QFileDialog& dialog);

// The full path of the chosen file; empty when the dialog was cancelled.
QString ChooseProgramFile(QWidget* parent);

}  // namespace panel
