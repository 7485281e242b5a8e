#pragma once
// Web Mercator as web maps use it: the world a square of 256 x 2^zoom pixels
// at zoom level `zoom` (level 0: the whole world in one 256-pixel tile), x
// growing east from longitude -180, y growing south from the northern
// cut-off. Latitudes beyond +-85.0511 degrees (where the square ends) are
// clamped to it. Pure.
//
// "World" coordinates here are pixels at level 0 (0 .. 256); a level-z pixel
// is a world coordinate times 2^z. Longitudes are not wrapped: -180 and 180
// are x = 0 and x = 256, the same meridian; a track crossing the date line
// keeps its longitudes continuous (unwrapLongitude) so that it is drawn
// across the line and not around the world.

#include <cmath>

namespace tolvin::map {

inline constexpr double kTileSize = 256.0;
inline constexpr double kMaxLatitude = 85.05112877980659;  // atan(sinh(pi)) in degrees
inline constexpr double kEarthRadiusM = 6378137.0;  // the sphere the projection uses
inline constexpr int kMaxZoom = 22;  // the deepest level the map goes to

struct LatLon {
    double lat = 0;
    double lon = 0;
};

struct WorldPoint {
    double x = 0;
    double y = 0;
};

// The level-0 point of `p` (latitude clamped to the cut-off; longitude taken
// as it is, so 180 gives 256).
WorldPoint toWorld(LatLon p);
// Back from level 0; x outside 0 .. 256 gives longitudes outside -180 .. 180
// (wrapLongitude() brings them back). y is clamped to 0 .. 256.
LatLon fromWorld(WorldPoint w);

// `lon` plus or minus whole turns: the value nearest `previous`. For a track
// whose fixes jump from 179.9 to -179.9, the second becomes 180.1.
double unwrapLongitude(double previous, double lon);
// Into -180 (included) .. 180 (excluded).
double wrapLongitude(double lon);

// Great-circle distance in metres on the projection's sphere.
double distanceMetres(LatLon a, LatLon b);
// Metres one pixel covers at `lat` at level `zoom` (grows toward the poles).
double metresPerPixel(double lat, double zoom);

// 2^zoom: level-z pixels per world coordinate.
inline double zoomScale(double zoom) { return std::exp2(zoom); }

}  // namespace tolvin::map
