// Dialog units: window and control sizes given relative to the dialog's font, a quarter of the
// font's average character width across and an eighth of its height down (about 1.5 px per unit
// at the default font). Sizes so given keep their texts inside at any font.
#pragma once

#include <QFont>
#include <QSize>

namespace panel {

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const;
    int y(int units) const;
    QSize size(int width, int height) const { return {x(width), y(height)}; }

  private:
    int baseX_;  // average character width, px
    int baseY_;  // character height, px
};

}  // namespace panel
