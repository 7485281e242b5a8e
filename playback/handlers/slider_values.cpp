/*
 * Converts pixels to layout units and seconds to whole slider values, rounding half to even and
 * clamping to the allowed range.
 */
#include "slider_values.h"

#include "clip_rules.h"

#include <QSlider>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {
constexpr double kUnitsPerInch = 1440;
}

double unitsPerPixelX(const QWidget* widget)
{
    const double dpi = widget->logicalDpiX();
    // 1440 / 120 dpi gives 12. An unknown density falls back to 15, the 96 dpi value.
    return dpi > 0 ? kUnitsPerInch / dpi : 15;
}

qint16 wholeSeconds(double seconds)
{
    if (std::isnan(seconds)) return 0;
    return static_cast<qint16>(std::clamp(roundHalfEven(seconds), 0.0, 32767.0));
}

int setSliderSeconds(QSlider* slider, double seconds)
{
    // Clamp while still a double: a far-off position must not overflow the int.
    const double lo = slider->minimum();
    const double hi = slider->maximum();
    // NaN goes to the slider's minimum. Otherwise 6.5 becomes 6 and 7.5 becomes 8.
    const double rounded = std::isnan(seconds) ? lo : roundHalfEven(seconds);
    slider->setValue(static_cast<int>(std::clamp(rounded, lo, hi)));
    // Returns what the slider took, so a value above the range reads back as the maximum.
    return slider->value();
}

}  // namespace tolvin
