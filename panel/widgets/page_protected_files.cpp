#include "page_protected_files.h"

namespace panel {

CPageProtectedFiles::CPageProtectedFiles(QWidget* parent) : QWidget(parent) {}

}  // namespace panel
