/*
 * Shows a PlayerCore's playback in a widget. It forwards the core's signals as MoviePlayer
 * signals, lays the main and extra cameras out with cameraPlacements, and paints each camera's
 * picture into its cell, in the widget or in a full-screen window that paints through
 * paintPicture. updatePictureArea tells the core the size at which to decode each camera's
 * pictures, and it is rerun whenever the area, view, zoom, camera sizes or full-screen state
 * change. Painting uses the decoder's picture when its size is already right; otherwise it
 * converts on the GUI thread and caches the result in m_fitted, m_fullImage or m_otherImages.
 */
#include "ffmpeg_movie_player.h"

#include "engine/cameras/camera_set.h"
#include "engine/picture/full_screen_view.h"
#include "engine/picture/frame_reference.h"
#include "engine/views/view_control.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace tolvin {

namespace {

// The size pictures of a camera out of view are made at (they are not drawn).
const QSize kOutOfView(64, 48);

// `picture` fitted into `cell`, centred: where a camera's picture is drawn.
QRect centredIn(QSize picture, const QRect& cell)
{
    // Whatever width and height the cell has left over is split evenly, so a 300-wide picture in a
    // 400-wide cell starts 50 pixels in.
    const QSize size = engine::fitInside(picture, cell.size());
    return QRect(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                 size.width(), size.height());
}

}  // namespace

FfmpegMoviePlayer::FfmpegMoviePlayer(QWidget* parent, std::shared_ptr<Clock> clock)
    : MoviePlayer(parent),
      m_core(std::move(clock))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The zoom works over pictureRect(), where the main camera is drawn in the widget; that rect
    // is empty until a frame is shown.
    m_zoomControl = new engine::ZoomControl(this, [this] { return QRectF(pictureRect()); });
    // Installed after the zoom, so it sees a click on the small picture first.
    m_viewControl = new engine::ViewControl(
        this, [this] { return cameraPlacements(); }, [this] { return m_view; },
        [this](const CameraView& view) {
            setCameraView(view);
            emit CameraViewChanged();
        });
    connect(&m_core, &engine::PlayerCore::camerasShown, this, &FfmpegMoviePlayer::onCamerasShown);
    connect(&m_core, &engine::PlayerCore::frameShown, this, &FfmpegMoviePlayer::onFrameShown);
    connect(&m_core, &engine::PlayerCore::positionChanged, this,
            [this](double time) { emit PositionChanged(time, QString::number(time, 'f', 3)); });
    connect(&m_core, &engine::PlayerCore::playbackEnded, this, [this] { emit PlaybackEnded(); });
    connect(&m_core, &engine::PlayerCore::durationChanged, this,
            [this](double seconds) { emit DurationChanged(seconds); });
    connect(&m_core, &engine::PlayerCore::clipAdvanced, this, [this](const QString& path) {
        // Each new clip starts unzoomed, and resetZoom also recomputes the picture areas.
        resetZoom();
        emit ClipAdvanced(path);
    });
    connect(&m_core, &engine::PlayerCore::nextClipFailed, this,
            [this](const QString& path) { emit NextClipFailed(path); });
    // Gives the core its first decode sizes. While nothing is loaded, placementsIn is empty, so
    // the main picture gets the whole area.
    updatePictureArea();
}

FfmpegMoviePlayer::~FfmpegMoviePlayer()
{
    // The core's threads end first (its destructor); the full-screen window
    // paints through this widget, so it goes before the members it uses.
    endFullScreen();
    m_fullScreen.reset();
}

void FfmpegMoviePlayer::setFileName(const QString& path)
{
    // Reset before the load, so the sizes computed below are for an unzoomed view.
    m_zoomControl->reset();  // the picture area follows the load
    m_core.load(path);
    updatePictureArea();
    update();
}

void FfmpegMoviePlayer::Stop()
{
    resetZoom();
    m_core.stop();
}

void FfmpegMoviePlayer::onFrameShown()
{
    // Both cached conversions belong to the previous frame. Clearing them makes fullImage() and
    // paintMainCamera convert again when they need to.
    m_fullImage = {};
    m_fitted = {};
    update();
    if (isFullScreenShown()) m_fullScreen->update();
}

void FfmpegMoviePlayer::resetZoom()
{
    m_zoomControl->reset();
    // The zoom decides whether the large picture is decoded at the frame's own size, so the areas
    // are recomputed after it changes.
    updatePictureArea();
}

// ---- pictures -----------------------------------------------------------------

const QImage& FfmpegMoviePlayer::fullImage() const
{
    const engine::QueuedFrame& shown = m_core.shown();
    // Converted lazily at the frame's own size and kept until the next frameShown, so repeated
    // paints of one frame convert only once.
    if (m_fullImage.isNull() && shown.frame) m_fullImage = m_imageConverter.toImage(shown.frame.get());
    return m_fullImage;
}

QImage FfmpegMoviePlayer::CurrentImage() const
{
    const engine::SharedAvFrame frame = m_core.snapshotFrame();
    if (!frame) return {};
    // When the snapshot is not the frame being shown, it is converted fresh rather than using the
    // shown frame's cache.
    if (frame != m_core.shown().frame) return m_imageConverter.toImage(frame.get());
    return fullImage();
}

bool FfmpegMoviePlayer::SaveFrame(const QString& path, qint16 flags, QString* error)
{
    Q_UNUSED(flags);  // always 0
    const engine::SharedAvFrame frame = m_core.snapshotFrame();
    if (!frame) {
        if (error) *error = QStringLiteral("沒有顯示中的畫面");
        return false;
    }
    // m_bmpPixels is a member buffer reused across saves. The file takes the frame's own width and
    // height, not the display size.
    if (!m_bmpConverter.toBmpPixels(frame.get(), m_bmpPixels)) {
        if (error) *error = QStringLiteral("畫面無法轉換");
        return false;
    }
    return engine::writeBmp24(path, frame->width, frame->height, m_bmpPixels, error);
}

// ---- more cameras ---------------------------------------------------------------

CameraFeeds FfmpegMoviePlayer::Cameras() const { return m_core.cameras() ? m_core.cameras()->feeds() : CameraFeeds(); }

int FfmpegMoviePlayer::CameraCount() const
{
    if (!m_core.isLoaded()) return 0;
    // The main clip counts as one camera, plus each camera in the CameraSet.
    return 1 + (m_core.cameras() ? m_core.cameras()->size() : 0);
}

void FfmpegMoviePlayer::setCameraView(const CameraView& view)
{
    // An unchanged view causes no reset and no repaint.
    if (view == m_view) return;
    // A change of corner or mirroring alone keeps the zoom.
    if (view.main != m_view.main || view.mode != m_view.mode) m_zoomControl->reset();  // another picture is large
    m_view = view;
    updatePictureArea();
    update();
    if (isFullScreenShown()) m_fullScreen->update();
}

void FfmpegMoviePlayer::onCamerasShown()
{
    // A camera opened, closed or changed size: the view's cells follow.
    const std::vector<QSize> sizes = cameraSizes();
    // Areas are recomputed only when some camera's display size changed, but every camera event
    // repaints.
    if (sizes != m_cameraSizes) {
        m_cameraSizes = sizes;
        updatePictureArea();
    }
    update();
    if (isFullScreenShown()) m_fullScreen->update();
}

std::vector<QSize> FfmpegMoviePlayer::cameraSizes() const
{
    // Index 0 is the main clip and index i + 1 is extra camera i, the numbering
    // CameraPlacement::camera uses throughout this file.
    std::vector<QSize> sizes{m_core.displaySize()};
    if (const engine::CameraSet* cameras = m_core.cameras())
        for (int i = 0; i < cameras->size(); ++i) sizes.push_back(cameras->at(i).displaySize());
    return sizes;
}

std::vector<CameraPlacement> FfmpegMoviePlayer::placementsIn(QSize area) const
{
    if (!m_core.isLoaded()) return {};
    return tolvin::cameraPlacements(m_view, area, cameraSizes());
}

QImage FfmpegMoviePlayer::cameraImage(int index) const
{
    const engine::CameraSet* cameras = m_core.cameras();
    if (!cameras || index < 0 || index >= cameras->size()) return {};
    const engine::QueuedFrame& shown = cameras->at(index).shown();
    return shown.frame ? m_imageConverter.toImage(shown.frame.get()) : QImage();
}

// ---- painting -------------------------------------------------------------------

QSize FfmpegMoviePlayer::displayArea() const { return m_displaySize.isEmpty() ? size() : m_displaySize; }

void FfmpegMoviePlayer::SetDisplaySize(qint16 width, qint16 height)
{
    // Negative sizes clamp to 0. A size with either side at 0 is empty, so displayArea() falls
    // back to the widget's size.
    m_displaySize = QSize(std::max<int>(0, width), std::max<int>(0, height));
    updatePictureArea();
    update();
}

void FfmpegMoviePlayer::updatePictureArea()
{
    // Each camera's pictures are made at the size of its cell in the view
    // (the large one's at its own size while zoomed); a camera out of view
    // at a small size.
    const QSize area = displayedArea();
    const bool zoomed = zoomedInWindow();
    const std::vector<CameraPlacement> places = placementsIn(area);
    const int others = m_core.cameras() ? m_core.cameras()->size() : 0;
    // placed[c] marks camera c (0 being the main one) as having a cell, so the steps after the
    // loop can give each camera left without one a size.
    std::vector<bool> placed(size_t(others) + 1, false);
    for (size_t i = 0; i < places.size(); ++i) {
        const CameraPlacement& place = places[i];
        // Only the first placement, the large picture, gets the zoomed flag.
        if (place.camera == 0)
            m_core.setPictureArea(place.rect.size(), zoomed && i == 0);
        else
            m_core.setCameraPictureArea(place.camera - 1, place.rect.size(), zoomed && i == 0);
        // A placement naming a camera beyond the current set is not recorded, which keeps the
        // index within placed.
        if (place.camera <= others) placed[size_t(place.camera)] = true;
    }
    // With no placements at all, the main picture gets the whole area and carries the zoom flag. A
    // main camera that is merely out of the view gets kOutOfView.
    if (!placed[0]) m_core.setPictureArea(places.empty() ? area : kOutOfView, zoomed && places.empty());
    for (int i = 1; i <= others; ++i)
        if (!placed[size_t(i)]) m_core.setCameraPictureArea(i - 1, kOutOfView, false);
}

QSize FfmpegMoviePlayer::displayedArea() const { return isFullScreenShown() ? m_fullScreen->size() : displayArea(); }

// Full screen is never treated as zoomed.
bool FfmpegMoviePlayer::zoomedInWindow() const { return m_zoomControl->zoom().isZoomed() && !isFullScreenShown(); }

QSize FfmpegMoviePlayer::frameSize() const
{
    const engine::QueuedFrame& shown = m_core.shown();
    return shown.frame ? QSize(shown.frame->width, shown.frame->height) : QSize();
}

QRect FfmpegMoviePlayer::pictureRect() const
{
    if (!m_core.isLoaded() || !m_core.shown().frame) return {};
    const std::vector<CameraPlacement> places = placementsIn(displayArea());
    if (places.empty()) return {};
    // The first placement is the large picture, and the zoom maps over where that camera's size
    // sits centred in its cell.
    return centredIn(cameraSizes()[size_t(places[0].camera)], places[0].rect);
}

ShownPicture FfmpegMoviePlayer::shownPicture() const
{
    ShownPicture out;
    const engine::QueuedFrame& shown = m_core.shown();
    if (!m_core.isLoaded() || !shown.frame) return out;
    out.index = shown.index;
    out.time = shown.time;
    out.secondsPerIndex = m_core.secondsPerIndex();
    out.frameSize = frameSize();
    const QSize area = displayedArea();
    // This target ignores the camera layout. For example, a fitted 1000×562 picture in a 1000×1000
    // area starts at (0,219).
    const QSize picture = engine::fitInside(m_core.displaySize(), area);
    out.target = QRect(QPoint((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
    if (zoomedInWindow()) out.part = m_zoomControl->zoom().visiblePart();
    return out;
}

void FfmpegMoviePlayer::paintPicture(QPainter& painter, QSize area)
{
    const QRect whole(QPoint(), area);
    const std::vector<CameraPlacement> places = placementsIn(area);
    if (places.empty() || !m_core.shown().frame) {
        painter.fillRect(whole, Qt::black);
        return;
    }
    // Black around and between the pictures; each camera draws its own.
    const std::vector<QSize> sizes = cameraSizes();
    // Starts from the whole area and subtracts every picture, leaving only the gaps. Every pixel
    // is painted, as WA_OpaquePaintEvent requires, without painting black under the pictures.
    QRegion bars(whole);
    for (const CameraPlacement& place : places) bars -= centredIn(sizes[size_t(place.camera)], place.rect);
    for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
    // True only when painting at the size that is on screen. GUI-thread conversions and caching
    // happen only then.
    const bool displayed = isFullScreenShown() ? area == m_fullScreen->size() : area == displayArea();
    for (size_t i = 0; i < places.size(); ++i) {
        const QRect target = centredIn(sizes[size_t(places[i].camera)], places[i].rect);
        const bool zoomed = i == 0 && zoomedInWindow();
        const bool mirrored = places[i].camera == 1 && m_view.mirrorRear;
        if (mirrored) {
            painter.save();
            // For a target spanning x from 100 to 199, the translation is 300, so x becomes 300 −
            // x and the span 100–200 maps onto itself reversed.
            painter.translate(target.left() + target.right() + 1, 0);
            painter.scale(-1, 1);
        }
        if (places[i].camera == 0)
            paintMainCamera(painter, target, displayed, zoomed);
        else
            paintOtherCamera(painter, places[i].camera, target, displayed, zoomed);
        if (mirrored) painter.restore();
    }
}

void FfmpegMoviePlayer::paintMainCamera(QPainter& painter, const QRect& target, bool displayed, bool zoomed)
{
    const engine::QueuedFrame& shown = m_core.shown();
    const QSize picture = target.size();
    if (zoomed) {
        // The zoomed part, drawn from the frame at the clip's own resolution:
        // the decoder thread's picture, or for a frame decoded before the
        // zoom (or a seek's, queued unscaled) one conversion kept with it.
        const bool decoded = shown.picture.size() == frameSize();
        // Otherwise the core has not yet been told about the zoom. This asks for full-size
        // pictures for the coming frames, while this frame is drawn from fullImage().
        if (!decoded) updatePictureArea();
        drawZoomed(painter, target, decoded ? shown.picture : fullImage());
        return;
    }
    QImage image = shown.picture;
    // Converted only when painting the on-screen size. For any other size, drawFitted scales the
    // decoder's picture.
    if (image.size() != picture && displayed) {
        // A seek's result, or the display changed size since this frame was decoded.
        if (m_fitted.size() != picture) {
            m_fitted = m_paintConverter.toImage(shown.frame.get(), picture);
            // Tells the core the current sizes so that later frames arrive already fitted.
            updatePictureArea();
        }
        image = m_fitted;
    } else if (image.isNull()) {
        image = m_fitted;
    }
    drawFitted(painter, target, image);
}

void FfmpegMoviePlayer::paintOtherCamera(QPainter& painter, int camera, const QRect& target, bool displayed,
                                         bool zoomed)
{
    const engine::CameraSet* cameras = m_core.cameras();
    const int index = camera - 1;
    // camera counts from 1 among the extra cameras. An index past the set is treated as a camera
    // with no frame.
    const engine::QueuedFrame* shown = cameras && index < cameras->size() ? &cameras->at(index).shown() : nullptr;
    if (!shown || !shown->frame) {
        // Not recording at this moment, not open yet, or unplayable: its letter on black.
        painter.fillRect(target, Qt::black);
        if (cameras && index < cameras->size()) {
            painter.setPen(QColor(110, 110, 110));
            painter.drawText(target, Qt::AlignCenter, QString(cameras->at(index).feed().letter));
        }
        return;
    }
    // One cache slot per extra camera, grown on demand and never shrunk.
    if (m_otherImages.size() <= size_t(index)) m_otherImages.resize(size_t(index) + 1);
    Converted& kept = m_otherImages[size_t(index)];
    const QSize own(shown->frame->width, shown->frame->height);
    const QSize wanted = zoomed ? own : target.size();
    // The decoder's picture already has the wanted size, so it is drawn directly and the cache is
    // left alone.
    if (shown->picture.size() == wanted) {
        zoomed ? drawZoomed(painter, target, shown->picture) : drawFitted(painter, target, shown->picture);
        return;
    }
    // A seek's frame (unscaled), or one decoded before the view or the
    // zoom changed: converted here once, on the area shown.
    if ((kept.frame != shown->frame || kept.image.size() != wanted) && displayed) {
        kept.frame = shown->frame;
        kept.image = zoomed ? m_otherConverter.toImage(shown->frame.get())
                            : m_otherConverter.toImage(shown->frame.get(), wanted);
    }
    // A cache made for an older frame is not used; the decoder's picture is scaled instead,
    // whatever its size.
    const QImage& image = kept.frame == shown->frame ? kept.image : shown->picture;
    zoomed ? drawZoomed(painter, target, image) : drawFitted(painter, target, image);
}

void FfmpegMoviePlayer::drawZoomed(QPainter& painter, const QRect& target, const QImage& full) const
{
    // The part is in fractions of the picture, scaled by the image's size. For example, (0.25,
    // 0.25, 0.5, 0.5) of a 1920×1080 image is the 960×540 source rect at (480,270).
    const QRectF part = m_zoomControl->zoom().visiblePart();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), full,
                      QRectF(part.x() * full.width(), part.y() * full.height(), part.width() * full.width(),
                             part.height() * full.height()));
}

void FfmpegMoviePlayer::drawFitted(QPainter& painter, const QRect& target, const QImage& image)
{
    // An exact size match is drawn unscaled; smooth scaling is turned on only when the image has
    // to be resized.
    if (image.size() == target.size()) {
        painter.drawImage(target.topLeft(), image);
    } else if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    } else {
        painter.fillRect(target, Qt::black);
    }
}

void FfmpegMoviePlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSize area = displayArea();
    // When the display area differs from the widget, the whole widget is blacked first, because
    // the picture covers only the area from the top-left corner.
    if (area != size()) painter.fillRect(rect(), Qt::black);
    paintPicture(painter, area);
}

void FfmpegMoviePlayer::resizeEvent(QResizeEvent* event)
{
    MoviePlayer::resizeEvent(event);
    updatePictureArea();
}

// ---- full screen --------------------------------------------------------------

void FfmpegMoviePlayer::FullScreen(bool on)
{
    // Both entering and leaving full screen drop the zoom.
    resetZoom();
    if (!on) {
        endFullScreen();
        return;
    }
    if (!m_fullScreen) {
        // Created once and reused. It paints through paintPicture at its own size, and its second
        // callback ends full screen.
        m_fullScreen = std::make_unique<engine::FullScreenView>([this](QPainter& p, QSize s) { paintPicture(p, s); },
                                                                [this] { endFullScreen(); });
    }
    if (QScreen* screen = window()->screen()) m_fullScreen->setGeometry(screen->geometry());
    m_fullScreen->showFullScreen();
    m_fullScreen->activateWindow();
    // Restoring the main window ends full screen too.
    QWidget* top = window();
    // The top-level window is filtered only once. If the widget now sits in another top-level
    // window, the filter moves there.
    if (top != this && top != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        top->installEventFilter(this);
        m_watchedWindow = top;
    }
    // From here on, picture sizes follow the full-screen window's size through displayedArea().
    updatePictureArea();
}

void FfmpegMoviePlayer::endFullScreen()
{
    // Does nothing unless the window is shown, so the destructor and repeated calls have no
    // effect.
    if (!m_fullScreen || !m_fullScreen->isVisible()) return;
    m_fullScreen->hide();
    updatePictureArea();
    update();
}

bool FfmpegMoviePlayer::isFullScreenShown() const { return m_fullScreen && m_fullScreen->isVisible(); }

QWidget* FfmpegMoviePlayer::fullScreenWindow() const { return m_fullScreen.get(); }

bool FfmpegMoviePlayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = m_watchedWindow->windowState();
        // Minimizing or maximizing keeps full screen. Only a state with none of the three flags
        // ends it.
        if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) endFullScreen();
    }
    // Nothing is swallowed here; every event passes on to the base class.
    return MoviePlayer::eventFilter(watched, event);
}

}  // namespace tolvin
