// Fonts described the way the dialog code gives them: a height in pixels
// (positive: the whole character cell; negative: the glyphs alone), a weight
// from 100 to 900 and a face name with fall-backs for this desktop.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace controls {

QFont MakeFont(const QStringList& faces, int height, int weight);

}  // namespace controls
