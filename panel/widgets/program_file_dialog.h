// The item editor's program file dialog: one existing program file, chosen among the executable
// files of a folder (programs here carry no extension, so any file name is offered).
#pragma once

#include <QString>

class QWidget;

namespace panel {

inline constexpr char kProgramFilesFilter[] = "Program Files (*)";

// The full path of the chosen file; empty when the dialog was cancelled.
QString ChooseProgramFile(QWidget* parent);

}  // namespace panel
