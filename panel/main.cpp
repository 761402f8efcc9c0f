// corvantis: the control panel. Wires the real services to the application object and runs the
// event loop until Exit.
#include <QApplication>

#include "corvantis_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    panel::CCorvantisApp app(panel::systemPanelServices(), application.arguments().mid(1));
    if (!app.InitInstance())
        return 1;
    const int code = application.exec();
    app.ExitInstance();
    return code;
}
