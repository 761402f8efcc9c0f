/*
 * Measures a font once for a base width and height, then turns dialog units into pixels by those
 * bases with rounding.
 */
#include "dialog_units.h"

#include <QFontMetrics>

namespace panel {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The advance over 26 is twice the average width of the 52 letters; adding 1 and halving
    // rounds it.
    baseX_ = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::x(int units) const {
    // Example: baseX_ 7 and 50 units give (350 + 2) / 4 = 88 px.
    return (units * baseX_ + 2) / 4;
}

int DialogUnits::y(int units) const {
    return (units * baseY_ + 4) / 8;
}

}  // namespace panel
