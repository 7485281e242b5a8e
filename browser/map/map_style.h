#pragma once
// How the map shows a drive's speed and its scale. Pure.

#include <QRgb>
#include <QString>

#include <vector>

namespace tolvin::map {

// The speed bands of the track, slowest first: a fix's colour is that of
// the band its speed falls in (from included, to excluded); the last band
// has no end. A fix without a speed is drawn kNoSpeedColour.
struct SpeedBand {
    double fromKmh = 0;
    double toKmh = 0;  // infinity for the last
    QRgb colour = 0;
    QString label;  // as the legend shows it
};

const std::vector<SpeedBand>& speedBands();
inline constexpr QRgb kNoSpeedColour = 0xff808080;
QRgb speedColour(double kmh);  // NaN: kNoSpeedColour
// The index of the band of `kmh` in speedBands(); speedBands().size() for NaN.
size_t speedBandIndex(double kmh);

// The scale bar: the longest round distance (1, 2 or 5 times a power of
// ten metres) that fits in `maxPixels` at `metresPerPixel`, its length in
// pixels and its label ("500 m", "2 km").
struct ScaleBar {
    double metres = 0;
    double pixels = 0;
    QString label;
};
ScaleBar scaleBar(double metresPerPixel, double maxPixels);

// The spacing in degrees of the coordinate grid drawn without tiles: the
// smallest of 1, 2 or 5 times a power of ten (from 0.0001 to 10 degrees, or
// 30) whose lines lie at least `minPixels` apart, given `pixelsPerDegree`.
double gridStep(double pixelsPerDegree, double minPixels);

}  // namespace tolvin::map
