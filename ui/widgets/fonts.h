#pragma once
// The two font families the windows ask for by name, with fall-backs that keep
// the metrics (Liberation Mono for Courier New) and Traditional Chinese glyph
// forms (Qt would otherwise pick a Japanese face for Han characters under a C
// locale).

#include <QFont>

namespace tolvin {

QFont courierNewFont(double points, bool bold);   // "Courier New"
QFont mingLiUFont(double points, bool bold);      // "新細明體"

}  // namespace tolvin
