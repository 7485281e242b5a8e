/*
 * Spherical Web Mercator maths for the map: projecting between latitude and longitude and level-0
 * world pixels, unwrapping and wrapping longitudes, great-circle distance by the haversine
 * formula, and ground resolution per pixel.
 */
#include "map_projection.h"

#include <algorithm>
#include <numbers>

namespace tolvin::map {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

}  // namespace

WorldPoint toWorld(LatLon p)
{
    const double lat = std::clamp(p.lat, -kMaxLatitude, kMaxLatitude) * kDegree;
    const double x = (p.lon + 180.0) / 360.0 * kTileSize;
    // The Mercator y. At latitude 0, tan(pi/4) is 1 and its log is 0, so y = 128, the middle of
    // the square.
    const double y = (0.5 - std::log(std::tan(kPi / 4 + lat / 2)) / (2 * kPi)) * kTileSize;
    // The clamp keeps rounding at the cut-off latitude inside 0 .. 256.
    return {x, std::clamp(y, 0.0, kTileSize)};
}

LatLon fromWorld(WorldPoint w)
{
    const double y = std::clamp(w.y, 0.0, kTileSize);
    const double n = kPi * (1 - 2 * y / kTileSize);
    return {std::atan(std::sinh(n)) / kDegree, w.x / kTileSize * 360.0 - 180.0};
}

double unwrapLongitude(double previous, double lon) { return lon + 360.0 * std::round((previous - lon) / 360.0); }

double wrapLongitude(double lon)
{
    const double wrapped = std::fmod(lon + 180.0, 360.0);
    // fmod keeps the sign of its first argument, so a negative remainder is moved up one turn. For
    // -190, fmod(-10, 360) is -10, which becomes 350, and 350 - 180 gives 170.
    return (wrapped < 0 ? wrapped + 360.0 : wrapped) - 180.0;
}

double distanceMetres(LatLon a, LatLon b)
{
    const double dLat = (b.lat - a.lat) * kDegree;
    const double dLon = (b.lon - a.lon) * kDegree;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.lat * kDegree) * std::cos(b.lat * kDegree) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // The min keeps asin's argument within its domain when rounding puts sqrt(h) a hair above 1,
    // for example for nearly opposite points.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

double metresPerPixel(double lat, double zoom)
{
    const double clamped = std::clamp(lat, -kMaxLatitude, kMaxLatitude);
    // The equator's length divided by the world's width in pixels at that zoom, shrunk by
    // cos(latitude). At zoom 0 on the equator this is about 156543 m per pixel.
    return 2 * kPi * kEarthRadiusM * std::cos(clamped * kDegree) / (kTileSize * zoomScale(zoom));
}

}  // namespace tolvin::map
