// The panel's pictures, drawn from SVG compiled into the program: the application and tray icon
// (a seated brown dog) and the run-status lamps (red: stopped, green: running).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace panel {

QIcon appIcon();
// The lamp at `size` px (device-independent).
QPixmap lampPixmap(bool green, int size);

}  // namespace panel
