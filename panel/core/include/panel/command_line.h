// The control panel's command line. A desktop has no automation server to register with, so the
// switches only say that a client started the program for its object (see CCorvantisDlgAutoProxy).
#pragma once

#include <QStringList>

namespace panel {

struct PanelCommandLine {
    bool embedding = false;   // "-Embedding" or "/Embedding", any case
    bool automation = false;  // "-Automation" or "/Automation", any case
};

// `arguments` without the program name.
PanelCommandLine parseCommandLine(const QStringList& arguments);

}  // namespace panel
