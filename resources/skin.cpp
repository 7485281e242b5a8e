#include "skin.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSvgRenderer>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

// The pictures live in this static library: their registration is called
// explicitly, or the linker would leave the resource data out of programs.
// Q_INIT_RESOURCE cannot be used inside a namespace.
static void registerSkinResources() { Q_INIT_RESOURCE(skin); }

namespace tolvin::skin {
namespace {

struct PictureFile {
    Picture picture;
    const char* path;
    int width;
    int height;
};

// In the order of the enumeration, so that a picture's index is its value.
constexpr PictureFile pictureFiles[] = {
    {Picture::Play, ":/skin/play.svg", 70, 70},
    {Picture::Pause, ":/skin/pause.svg", 70, 70},
    {Picture::Stop, ":/skin/stop.svg", 70, 70},
    {Picture::SpeedUp, ":/skin/speed.svg", 70, 70},
    {Picture::SecondBack, ":/skin/second_back.svg", 70, 70},
    {Picture::SecondForward, ":/skin/second_forward.svg", 70, 70},
    {Picture::Shot, ":/skin/snapshot.svg", 70, 70},
    {Picture::Save, ":/skin/frame_run.svg", 70, 70},
    {Picture::Info, ":/skin/about.svg", 70, 70},
    {Picture::Setup, ":/skin/settings.svg", 70, 70},
    {Picture::Open, ":/skin/open.svg", 70, 70},
    {Picture::Full, ":/skin/screen_switch.svg", 70, 70},
    {Picture::Minimise, ":/skin/minimise.svg", 70, 70},
    {Picture::Exit, ":/skin/exit.svg", 70, 70},
    {Picture::Speaker, ":/skin/speaker.svg", 70, 70},
    {Picture::SpeakerMuted, ":/skin/speaker_muted.svg", 70, 70},
    {Picture::SetupLogo, ":/skin/settings_logo.svg", 60, 56},
    {Picture::CarIcon, ":/skin/car.svg", 32, 32},
};
constexpr int pictureCount = int(std::size(pictureFiles));

constexpr bool inEnumerationOrder()
{
    for (int i = 0; i < pictureCount; ++i) {
        if (int(pictureFiles[i].picture) != i) return false;
    }
    return true;
}
static_assert(inEnumerationOrder(), "pictureFiles must follow the order of Picture");
static_assert(pictureCount == int(Picture::CarIcon) + 1, "every Picture needs a file");

const PictureFile& fileOf(Picture p) { return pictureFiles[int(p)]; }

constexpr char backgroundPath[] = ":/skin/background.svg";
constexpr int backgroundWidth = 3508;
constexpr int backgroundHeight = 2480;

// The background is rendered in square tiles of this many pixels (smaller at
// the right and bottom edges), each on first use.
constexpr int tileSize = 256;
constexpr int tileColumns = (backgroundWidth + tileSize - 1) / tileSize;
constexpr int tileRows = (backgroundHeight + tileSize - 1) / tileSize;

// Renders an SVG resource scaled to `size`, on a transparent ground.
QImage renderSvg(const char* path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer{QString::fromLatin1(path)};
    if (!renderer.isValid()) {
        qWarning("skin: cannot read the picture %s", path);
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

// Luminance greyscale with the alpha kept. Works on premultiplied pixels:
// the luminance is linear in the channels, so the grey stays premultiplied.
QImage greyOf(QImage image)
{
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

void clearCache();

// Everything rendered so far. Emptied by a post routine of the application
// object, so no pixmap outlives the QGuiApplication.
struct Cache {
    std::array<QPixmap, pictureCount> colour;
    std::array<QPixmap, pictureCount> grey;
    std::vector<QPixmap> tiles = std::vector<QPixmap>(tileColumns * tileRows);
    std::unique_ptr<QSvgRenderer> background;
    QIcon icon;
    bool cleanupRegistered = false;

    void registerCleanup()
    {
        if (cleanupRegistered) return;
        qAddPostRoutine(clearCache);
        cleanupRegistered = true;
    }
};

Cache& cache()
{
    static const bool registered = (registerSkinResources(), true);
    Q_UNUSED(registered);
    static Cache instance;
    instance.registerCleanup();
    return instance;
}

void clearCache() { cache() = Cache{}; }

QPixmap& tile(int column, int row)
{
    QPixmap& pixmap = cache().tiles[row * tileColumns + column];
    if (!pixmap.isNull()) return pixmap;

    auto& renderer = cache().background;
    if (!renderer) {
        renderer = std::make_unique<QSvgRenderer>(QString::fromLatin1(backgroundPath));
        if (!renderer->isValid()) qWarning("skin: cannot read the picture %s", backgroundPath);
    }
    const QRect bounds = QRect(column * tileSize, row * tileSize, tileSize, tileSize)
                             .intersected(QRect(0, 0, backgroundWidth, backgroundHeight));
    QImage image(bounds.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    if (renderer->isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole picture at one unit per pixel, shifted so that the tile's
        // corner lands on the image's origin; the image clips the rest.
        renderer->render(&painter, QRectF(-bounds.x(), -bounds.y(), backgroundWidth, backgroundHeight));
    }
    pixmap = QPixmap::fromImage(std::move(image));
    return pixmap;
}

}  // namespace

QSize pictureSize(Picture p) { return {fileOf(p).width, fileOf(p).height}; }

QPixmap picture(Picture p)
{
    QPixmap& pixmap = cache().colour[int(p)];
    if (pixmap.isNull()) pixmap = QPixmap::fromImage(renderSvg(fileOf(p).path, pictureSize(p)));
    return pixmap;
}

QPixmap plain(Picture p)
{
    QPixmap& pixmap = cache().grey[int(p)];
    if (pixmap.isNull()) pixmap = QPixmap::fromImage(greyOf(picture(p).toImage()));
    return pixmap;
}

QSize backgroundSize() { return {backgroundWidth, backgroundHeight}; }

void paintBackground(QPainter& painter, const QRect& area)
{
    const QRect pictureRect(0, 0, backgroundWidth, backgroundHeight);
    for (const QRect& beyond : QRegion(area).subtracted(pictureRect)) painter.fillRect(beyond, Qt::white);

    const QRect inside = area.intersected(pictureRect);
    if (inside.isEmpty()) return;
    for (int row = inside.top() / tileSize; row <= inside.bottom() / tileSize; ++row) {
        for (int column = inside.left() / tileSize; column <= inside.right() / tileSize; ++column) {
            const QRect tileRect(column * tileSize, row * tileSize, tileSize, tileSize);
            const QRect part = inside.intersected(tileRect);
            painter.drawPixmap(part, tile(column, row), part.translated(-tileRect.topLeft()));
        }
    }
}

QIcon windowIcon()
{
    QIcon& icon = cache().icon;
    if (icon.isNull()) {
        for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
            icon.addPixmap(side == 32 ? picture(Picture::CarIcon)
                                      : QPixmap::fromImage(renderSvg(fileOf(Picture::CarIcon).path, {side, side})));
        }
    }
    return icon;
}

}  // namespace tolvin::skin
