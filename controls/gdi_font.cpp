#include "controls/gdi_font.h"

#include <algorithm>

namespace controls {

QFont MakeFont(const QStringList& faces, int height, int weight) {
    QFont font;
    QStringList families = faces;
    families << "DejaVu Sans"
             << "Liberation Sans";
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight > 0 ? weight : 400, 100, 900)));
    // A cell height holds the glyphs and about a fifth of internal leading.
    if (height != 0) font.setPixelSize(std::max(1, height > 0 ? height * 4 / 5 : -height));
    return font;
}

}  // namespace controls
