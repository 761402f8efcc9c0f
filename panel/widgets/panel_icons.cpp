/*
 * Renders the panel's SVG resources into pixmaps. The resources are registered on the first
 * render. The application icon gets one fixed set of sizes at ratio 1, and the lamps are drawn at
 * the application's device pixel ratio.
 */
#include "panel_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library are registered by hand (outside any namespace).
static void registerPanelResources() {
    Q_INIT_RESOURCE(panel);
}

namespace panel {

namespace {

QPixmap render(const QString& resource, int size, qreal ratio) {
    // A function-local static runs the registration exactly once, on the first render, even from
    // several threads.
    static const bool registered = (registerPanelResources(), true);
    (void)registered;
    QSvgRenderer renderer(resource);
    // The pixel size is multiplied by the ratio: 32 at ratio 2 gives 64×64 pixels, which are then
    // marked with ratio 2 so the pixmap lays out as 32.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(render(QStringLiteral(":/icons/dog.svg"), size, 1.0));
    return icon;
}

QPixmap lampPixmap(bool green, int size) {
    return render(
        green ? QStringLiteral(":/icons/lamp_green.svg") : QStringLiteral(":/icons/lamp_red.svg"),
        size, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

}  // namespace panel
