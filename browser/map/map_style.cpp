/*
 * Holds the fixed speed palette and the two rounding rules the painter uses: the round length of
 * the scale bar and the spacing of the grid drawn without tiles.
 */
#include "map_style.h"

#include <array>
#include <cmath>
#include <limits>

namespace tolvin::map {

const std::vector<SpeedBand>& speedBands()
{
    // Built once, on the first call, as a function-local static. The bands follow on without gaps,
    // so every finite speed finds a band. A negative speed falls into the first band, because it
    // is below 20.
    static const std::vector<SpeedBand> bands = {
        {0, 20, qRgb(0x6a, 0x3d, 0x9a), QStringLiteral("0–20 km/h")},
        {20, 50, qRgb(0x1f, 0x78, 0xb4), QStringLiteral("20–50 km/h")},
        {50, 80, qRgb(0x33, 0xa0, 0x2c), QStringLiteral("50–80 km/h")},
        {80, 110, qRgb(0xff, 0xb0, 0x00), QStringLiteral("80–110 km/h")},
        {110, std::numeric_limits<double>::infinity(), qRgb(0xe3, 0x1a, 0x1c), QStringLiteral("110 km/h 以上")},
    };
    return bands;
}

size_t speedBandIndex(double kmh)
{
    const auto& bands = speedBands();
    // NaN and infinite speeds both get the extra index speedBands().size(), which the painter maps
    // to kNoSpeedColour.
    if (!std::isfinite(kmh)) return bands.size();
    for (size_t i = 0; i < bands.size(); ++i)
        if (kmh < bands[i].toKmh) return i;
    return bands.size() - 1;
}

QRgb speedColour(double kmh)
{
    if (!std::isfinite(kmh)) return kNoSpeedColour;
    for (const SpeedBand& band : speedBands())
        if (kmh < band.toKmh) return band.colour;
    return speedBands().back().colour;
}

ScaleBar scaleBar(double metresPerPixel, double maxPixels)
{
    ScaleBar bar;
    // Written as negated comparisons so that NaN is refused as well as zero and negative values,
    // leaving the bar at 0 pixels.
    if (!(metresPerPixel > 0) || !(maxPixels > 0)) return bar;
    const double most = metresPerPixel * maxPixels;
    double power = std::pow(10.0, std::floor(std::log10(most)));
    double metres = power;
    for (double step : {5.0, 2.0, 1.0}) {
        // Tries 5, then 2, then 1 times the power of ten. With 10 m per pixel and 150 px, the most
        // is 1500 m and the power is 1000. 5000 and 2000 do not fit, so the bar is 1000 m, 100 px,
        // labelled "1 km". The 1e-9 keeps an exact fit, such as a most of 500, from being lost to
        // rounding.
        if (step * power <= most * (1 + 1e-9)) {
            metres = step * power;
            break;
        }
    }
    bar.metres = metres;
    bar.pixels = metres / metresPerPixel;
    bar.label = metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000.0) : QStringLiteral("%1 m").arg(metres);
    return bar;
}

double gridStep(double pixelsPerDegree, double minPixels)
{
    static constexpr std::array<double, 15> kSteps = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02,
                                                      0.05,   0.1,    0.2,    0.5,   1,     2,     5};
    // At 728 pixels per degree with a minimum of 90, 0.1 gives 72.8 px, which is too close, and
    // 0.2 gives 145.6 px, so the step is 0.2.
    for (double step : kSteps)
        if (step * pixelsPerDegree >= minPixels) return step;
    for (double step : {10.0, 30.0})
        if (step * pixelsPerDegree >= minPixels) return step;
    // When even 30 degrees is too close, 30 is used anyway.
    return 30.0;
}

}  // namespace tolvin::map
