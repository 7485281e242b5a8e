/*
 * Paints the map in layers with QPainter. paintMapBase fills the plain background, then draws
 * either the tile source's tiles or, when the source holds no level, a degree grid, and then the
 * speed-coloured track and the jump marks. paintMarker draws the moving marker over that, and
 * paintMapOverlay adds the legend, the scale bar and the north arrow last. drawMap runs the three
 * in that order onto a new picture, so the overlay always lies above the track and the marker.
 * Each public function saves and restores the painter, so pens, brushes, fonts and transforms do
 * not leak from one layer into the next.
 */
#include "map_painter.h"

#include "map_style.h"
#include "map_tile_plan.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tolvin::map {

namespace {

// In screen pixels. Dots drawn for one-fix lines use half of it as their radius, so they match a
// segment's width.
constexpr double kTrackWidth = 4.0;
constexpr double kMarkRadius = 5.0;
// Passed to gridStep as the least spacing allowed between two grid lines.
constexpr double kGridMinPixels = 90.0;
const QColor kGridColour(0xc8, 0xc2, 0xb8);
const QColor kGridText(0x70, 0x6a, 0x60);

QString degreesText(double value, double step, bool latitude)
{
    // Uses just enough decimals to show the step. A step of 0.05 gives ceil(1.30…) = 2 decimals,
    // and 0.1 gives 1. The 1e-9 stops a log10 that comes out a hair above a whole number from
    // adding an extra decimal.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    const QChar hemisphere = latitude ? (value < 0 ? QLatin1Char('S') : QLatin1Char('N'))
                                      : (value < 0 ? QLatin1Char('W') : QLatin1Char('E'));
    // Values within half a step of zero print as a bare 0° with no letter. Without this, a line
    // that `lon += step` left at -1e-12 would print a hemisphere letter on the equator or the
    // meridian. The sign is carried by the letter, so only the magnitude is shown.
    const double shown = std::abs(value) < step / 2 ? 0.0 : std::abs(value);
    return QStringLiteral("%1°%2").arg(shown, 0, 'f', decimals).arg(shown == 0 ? QString() : QString(hemisphere));
}

void paintGrid(QPainter& painter, const MapView& view)
{
    // The world is kTileSize level-0 units across 360 degrees, and view.scale() is the screen
    // pixels per unit (tilePlan uses it that way). This value holds for longitude. Latitude lines
    // use the same step, but their spacing changes with Mercator.
    const double pixelsPerDegree = view.scale() * kTileSize / 360.0;
    const double step = gridStep(pixelsPerDegree, kGridMinPixels);
    const WorldRect seen = view.visible();
    // The corners in degrees. fromWorld clamps y, but an x beyond the world gives longitudes
    // beyond ±180, so the loop below walks unwrapped longitudes and only the labels are wrapped.
    const LatLon northWest = fromWorld({seen.left, seen.top});
    const LatLon southEast = fromWorld({seen.right, seen.bottom});
    painter.setPen(QPen(kGridColour, 1));
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const double w = view.size.width(), h = view.size.height();
    // Starts at the first multiple of the step at or east of the west edge. With step 0.5 and a
    // west edge of 120.3, the first line is at 120.5.
    for (double lon = std::ceil(northWest.lon / step) * step; lon <= southEast.lon; lon += step) {
        const double x = view.toScreen(toWorld({0, lon})).x();
        // Set again on every pass because drawing the label switches the pen to the text colour.
        painter.setPen(QPen(kGridColour, 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
        painter.setPen(kGridText);
        painter.drawText(QPointF(x + 3, h - 4), degreesText(wrapLongitude(lon), step, false));
    }
    const double south = std::max(southEast.lat, -kMaxLatitude), north = std::min(northWest.lat, kMaxLatitude);
    for (double lat = std::ceil(south / step) * step; lat <= north; lat += step) {
        const double y = view.toScreen(toWorld({lat, 0})).y();
        painter.setPen(QPen(kGridColour, 1));
        painter.drawLine(QPointF(0, y), QPointF(w, y));
        painter.setPen(kGridText);
        // At the right edge: the legend stands at the left.
        painter.drawText(QRectF(0, y - 16, w - 4, 14), Qt::AlignRight | Qt::AlignBottom, degreesText(lat, step, true));
    }
}

// Each tile goes into the screen rectangle tilePlan gives it. Smooth scaling matters when that
// level is not the view's and the image is stretched or shrunk. A null image (none, or not at hand
// yet) leaves the background showing through.
void paintTiles(QPainter& painter, const MapView& view, TileSource& tiles)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TilePlacement& t : tilePlan(view, tiles.levels())) {
        const QImage image = tiles.tile(t.z, t.x, t.y);
        if (!image.isNull()) painter.drawImage(t.screen, image);
    }
}

// Whether the segment a-b surely misses `area` (both ends beyond one side).
bool misses(const QPointF& a, const QPointF& b, const QRectF& area)
{
    return (a.x() < area.left() && b.x() < area.left()) || (a.x() > area.right() && b.x() > area.right()) ||
           (a.y() < area.top() && b.y() < area.top()) || (a.y() > area.bottom() && b.y() > area.bottom());
}

// Walks the zoom level's fix indices in step with the lines. The indices rise, because buildTrack
// fills each level in index order, so each line takes the next run of indices below its end.
void paintTrack(QPainter& painter, const MapView& view, const Track& track)
{
    const std::vector<uint32_t>& drawn = track.levelFor(view.zoom);
    // The screen grown by 8 px on each side, so a segment or dot just off screen still shows its
    // pen width and round cap at the edge.
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(view.size)).adjusted(-8, -8, 8, 8);
    // The segments gathered by colour and drawn colour by colour: a few
    // calls however often the speed changes band (round caps join them).
    const size_t colours = speedBands().size() + 1;
    // One bucket per band plus one more for fixes without a speed, which is where speedBandIndex
    // puts NaN.
    std::vector<std::vector<QLineF>> segments(colours);
    std::vector<std::vector<QPointF>> dots(colours);
    size_t k = 0;
    for (const TrackLine& line : track.lines) {
        // The drawn fixes of this line.
        const size_t from = k;
        while (k < drawn.size() && drawn[k] < line.end) ++k;
        if (k == from) continue;
        // A line with only one drawn fix has no segment, so it is drawn as a dot if it is within
        // the area.
        if (k - from == 1) {
            const TrackPoint& p = track.points[drawn[from]];
            const QPointF at = view.toScreen(p.world);
            if (area.contains(at)) dots[speedBandIndex(p.speedKmh)].push_back(at);
            continue;
        }
        QPointF previous = view.toScreen(track.points[drawn[from]].world);
        for (size_t j = from + 1; j < k; ++j) {
            const QPointF here = view.toScreen(track.points[drawn[j]].world);
            if (!misses(previous, here, area))
                segments[speedBandIndex(track.points[drawn[j - 1]].speedKmh)].push_back(QLineF(previous, here));
            previous = here;
        }
    }
    QPen pen(QColor(), kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (size_t c = 0; c < colours; ++c) {
        // The last bucket, index speedBands().size(), maps to kNoSpeedColour. Colours are drawn
        // slowest band first, so where two colours meet at a fix, the later one's cap lies on top.
        const QColor colour = QColor::fromRgb(c < speedBands().size() ? speedBands()[c].colour : kNoSpeedColour);
        if (!segments[c].empty()) {
            pen.setColor(colour);
            painter.setPen(pen);
            painter.drawLines(segments[c].data(), int(segments[c].size()));
        }
        if (!dots[c].empty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            for (const QPointF& at : dots[c]) painter.drawEllipse(at, kTrackWidth / 2, kTrackWidth / 2);
        }
    }
}

// Fixed-size discs in screen pixels, drawn for every mark without culling.
void paintMarks(QPainter& painter, const MapView& view, const std::vector<WorldPoint>& marks)
{
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0xd0, 0x10, 0x10));
    for (const WorldPoint& m : marks) painter.drawEllipse(view.toScreen(m), kMarkRadius, kMarkRadius);
}

}  // namespace

// Fills the background first, so anything the tiles do not cover shows the plain colour: missing
// tiles and rows beyond the projection's edge. When the source holds levels but tilePlan gives no
// tiles, because too many would be needed, neither tiles nor grid are drawn, only the plain
// colour.
void paintMapBase(QPainter& painter, const MapView& view, const MapScene& scene, TileSource* tiles)
{
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), view.size), QColor::fromRgb(kPlainBackground));
    if (tiles && !tiles->levels().empty())
        paintTiles(painter, view, *tiles);
    else
        paintGrid(painter, view);
    // Set after the background layers, so it applies to the track and marks drawn below.
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (scene.track && !scene.track->empty()) paintTrack(painter, view, *scene.track);
    paintMarks(painter, view, scene.marks);
    painter.restore();
}

// The painter is moved to the marker and turned by its heading. Qt's rotation is clockwise on a
// y-down screen, and the arrow's tip starts at (0, -12), pointing north, so a heading of 90 points
// it east. A NaN heading gives a 7-px disc instead.
void paintMarker(QPainter& painter, const MapView& view, const MapMarker& marker)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(view.toScreen(marker.world));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0x10, 0x10, 0x10));
    if (std::isfinite(marker.heading)) {
        painter.rotate(marker.heading);
        QPainterPath arrow;
        arrow.moveTo(0, -12);
        arrow.lineTo(8, 9);
        arrow.lineTo(0, 4);
        arrow.lineTo(-8, 9);
        arrow.closeSubpath();
        painter.drawPath(arrow);
    } else {
        painter.drawEllipse(QPointF(0, 0), 7, 7);
    }
    painter.restore();
}

void paintMapOverlay(QPainter& painter, const MapView& view, bool withLegend)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QColor panel(255, 255, 255, 215);
    const int w = view.size.width(), h = view.size.height();

    // The box is as wide as the widest label and has one row per band plus the title row. With
    // five bands that is six rows of metrics.height() + 2 pixels, plus 8 px of padding.
    if (withLegend) {
        const auto& bands = speedBands();
        int textWidth = metrics.horizontalAdvance(QStringLiteral("速度"));
        for (const SpeedBand& b : bands) textWidth = std::max(textWidth, metrics.horizontalAdvance(b.label));
        const int line = metrics.height() + 2;
        const QRect box(8, 8, textWidth + 36, line * int(bands.size() + 1) + 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(panel);
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(box.left() + 8, box.top() + 4 + metrics.ascent()), QStringLiteral("速度"));
        for (size_t i = 0; i < bands.size(); ++i) {
            const int top = box.top() + 4 + line * int(i + 1);
            // A 16-px swatch, inset 3 px above and below inside its row.
            painter.fillRect(QRect(box.left() + 8, top + 3, 16, line - 6), QColor::fromRgb(bands[i].colour));
            painter.drawText(QPoint(box.left() + 30, top + metrics.ascent()), bands[i].label);
        }
    }

    // The scale at the map's middle latitude.
    const LatLon middle = fromWorld(view.centre);
    // The bar may use up to 150 px, or a third of the width if that is less. scaleBar returns 0
    // pixels for an unusable metres per pixel, and then no bar is drawn.
    const ScaleBar bar = scaleBar(metresPerPixel(middle.lat, view.zoom), std::min(150.0, w / 3.0));
    if (bar.pixels > 0) {
        // The box width is an 8-px margin, the bar, an 8-px gap, the label and 8 px more.
        const QRectF box(8, h - 34, bar.pixels + 16 + metrics.horizontalAdvance(bar.label) + 8, 26);
        painter.setPen(Qt::NoPen);
        painter.setBrush(panel);
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(QPen(Qt::black, 2));
        const double y = box.bottom() - 8, x0 = box.left() + 8, x1 = x0 + bar.pixels;
        painter.drawLine(QPointF(x0, y), QPointF(x1, y));
        painter.drawLine(QPointF(x0, y - 6), QPointF(x0, y));
        painter.drawLine(QPointF(x1, y - 6), QPointF(x1, y));
        painter.drawText(QPointF(x1 + 8, y), bar.label);
    }

    // North is always up.
    const QPointF n(w - 24, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panel);
    painter.drawEllipse(n + QPointF(0, -2), 17, 19);
    QPainterPath arrow;
    arrow.moveTo(n + QPointF(0, -16));
    arrow.lineTo(n + QPointF(7, 4));
    arrow.lineTo(n + QPointF(-7, 4));
    arrow.closeSubpath();
    painter.setBrush(QColor(0xc0, 0x20, 0x20));
    painter.drawPath(arrow);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(n.x() - 10, n.y() + 2, 20, 14), Qt::AlignCenter, QStringLiteral("N"));
    painter.restore();
}

// Format_RGB32 has no alpha, so the fill gives every pixel a defined colour before painting. The
// legend is drawn only when the track has points.
QImage drawMap(const MapView& view, const MapScene& scene, TileSource* tiles, const std::optional<MapMarker>& marker)
{
    QImage image(view.size, QImage::Format_RGB32);
    image.fill(kPlainBackground);
    QPainter painter(&image);
    paintMapBase(painter, view, scene, tiles);
    if (marker) paintMarker(painter, view, *marker);
    paintMapOverlay(painter, view, scene.track && !scene.track->empty());
    // Ends painting before the picture is returned, so the painter no longer uses it.
    painter.end();
    return image;
}

}  // namespace tolvin::map
