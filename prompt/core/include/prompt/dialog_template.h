// The layout of the warning dialog in dialog units, and their conversion to pixels for the font
// the dialog is shown in: a horizontal unit is a quarter of the font's average character width,
// a vertical unit an eighth of its height, so the layout grows with the font and texts still fit.
#pragma once

#include <QRect>
#include <QSize>
#include <array>

namespace corvantis::prompt {

inline constexpr const char* kDialogTitle = "Corvantis warning";
inline constexpr QSize kDialogSizeUnits{381, 132};

enum class ControlKind { DefaultButton, Button, CheckBox, TextLeft, TextCentred };

enum ControlId : int {
    kIdAllow = 1,
    kIdDeny = 2,
    kIdUntilRestart = 1000,
    kIdMessage = 1001,
    kIdRemember = 1002,
    kIdCountdown = 1003,
};

struct TemplateControl {
    ControlId id;
    ControlKind kind;
    const char* text;
    QRect units;  // x, y, width, height in dialog units
};

// In template order, which is also the tab order. The message text is replaced when the dialog
// opens; the countdown text is the one shown until the first tick.
inline constexpr std::array<TemplateControl, 6> kWarningTemplate{{
    {kIdAllow, ControlKind::DefaultButton, "&Allow", QRect(131, 102, 50, 14)},
    {kIdDeny, ControlKind::Button, "&Deny", QRect(202, 102, 50, 14)},
    {kIdUntilRestart, ControlKind::CheckBox, "Apply until system restart", QRect(133, 89, 203, 10)},
    {kIdRemember, ControlKind::CheckBox, "Remeber and always allow", QRect(133, 76, 184, 10)},
    {kIdMessage, ControlKind::TextLeft, ".........,Allow or deny?", QRect(6, 8, 370, 65)},
    {kIdCountdown, ControlKind::TextCentred,
     "The operation will be automatic denied after 20 seconds.", QRect(9, 121, 361, 8)},
}};

struct DialogUnits {
    int baseX = 6;   // average character width in pixels (four horizontal units)
    int baseY = 13;  // character height in pixels (eight vertical units)

    // The base units of a font from the width of the 52 letters A-Z a-z and the line height.
    static DialogUnits fromFont(int widthOf52Letters, int height);

    QRect toPixels(const QRect& units) const;  // each edge rounded on its own
    QSize toPixels(const QSize& units) const;
};

}  // namespace corvantis::prompt
