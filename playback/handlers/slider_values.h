#pragma once
// Seconds on the position slider and the screen's layout unit.
//
// Threads: GUI thread only.

#include <QtGlobal>

class QSlider;
class QWidget;

namespace tolvin {

// The screen's horizontal pixel size in layout units (1/1440 inch): 15 at 96
// dots per inch, read from the density of the screen `widget` is on.
double unitsPerPixelX(const QWidget* widget);

// `seconds` rounded to the nearest whole number, a half going to the even
// neighbour, then kept within [0, 32767] (a whole-seconds value of the player).
// Not-a-number gives 0.
qint16 wholeSeconds(double seconds);

// Sets `slider` to `seconds` rounded half to even, kept within the slider's
// range. Returns the value the slider now has.
int setSliderSeconds(QSlider* slider, double seconds);

}  // namespace tolvin
