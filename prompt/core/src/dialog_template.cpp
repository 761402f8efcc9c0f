/*
 * Converts dialog-template units to pixels from font measurements. A horizontal unit is a quarter
 * of the rounded average letter width, and a vertical unit is an eighth of the font height.
 */
#include "prompt/dialog_template.h"

#include <algorithm>

namespace corvantis::prompt {

namespace {

// value * numerator / denominator, rounded to the nearest integer (values are small and >= 0).
int scale(int value, int numerator, int denominator) {
    // Adding half the denominator before dividing rounds halves up: scale(3, 7, 4) = (42 + 4) / 8
    // = 5, for 5.25.
    return (2 * value * numerator + denominator) / (2 * denominator);
}

}  // namespace

DialogUnits DialogUnits::fromFont(int widthOf52Letters, int height) {
    DialogUnits units;
    // The average letter width, rounded: 52 letters in 338 pixels give (13 + 1) / 2 = 7, for 6.5;
    // never below 1.
    units.baseX = std::max(1, (widthOf52Letters / 26 + 1) / 2);
    units.baseY = std::max(1, height);
    return units;
}

QRect DialogUnits::toPixels(const QRect& units) const {
    int left = scale(units.x(), baseX, 4);
    int top = scale(units.y(), baseY, 8);
    // The edges are converted rather than the width, so rectangles that touch in units still touch
    // in pixels.
    int right = scale(units.x() + units.width(), baseX, 4);
    int bottom = scale(units.y() + units.height(), baseY, 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::toPixels(const QSize& units) const {
    return QSize(scale(units.width(), baseX, 4), scale(units.height(), baseY, 8));
}

}  // namespace corvantis::prompt
