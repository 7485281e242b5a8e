#include "ffmpeg_movie_player.h"

#include "engine/picture/full_screen_view.h"
#include "engine/picture/frame_reference.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace tolvin {

FfmpegMoviePlayer::FfmpegMoviePlayer(QWidget* parent, std::shared_ptr<Clock> clock)
    : MoviePlayer(parent),
      m_core(std::move(clock))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_zoomControl = new engine::ZoomControl(this, [this] { return QRectF(pictureRect()); });
    connect(&m_core, &engine::PlayerCore::frameShown, this, &FfmpegMoviePlayer::onFrameShown);
    connect(&m_core, &engine::PlayerCore::positionChanged, this,
            [this](double time) { emit PositionChanged(time, QString::number(time, 'f', 3)); });
    connect(&m_core, &engine::PlayerCore::playbackEnded, this, [this] { emit PlaybackEnded(); });
    connect(&m_core, &engine::PlayerCore::durationChanged, this,
            [this](double seconds) { emit DurationChanged(seconds); });
    connect(&m_core, &engine::PlayerCore::clipAdvanced, this, [this](const QString& path) {
        resetZoom();
        emit ClipAdvanced(path);
    });
    connect(&m_core, &engine::PlayerCore::nextClipFailed, this,
            [this](const QString& path) { emit NextClipFailed(path); });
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
    m_fullImage = {};
    m_fitted = {};
    update();
    if (isFullScreenShown()) m_fullScreen->update();
}

void FfmpegMoviePlayer::resetZoom()
{
    m_zoomControl->reset();
    updatePictureArea();
}

// ---- pictures -----------------------------------------------------------------

const QImage& FfmpegMoviePlayer::fullImage() const
{
    const engine::QueuedFrame& shown = m_core.shown();
    if (m_fullImage.isNull() && shown.frame) m_fullImage = m_imageConverter.toImage(shown.frame.get());
    return m_fullImage;
}

QImage FfmpegMoviePlayer::CurrentImage() const
{
    const engine::SharedAvFrame frame = m_core.snapshotFrame();
    if (!frame) return {};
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
    if (!m_bmpConverter.toBmpPixels(frame.get(), m_bmpPixels)) {
        if (error) *error = QStringLiteral("畫面無法轉換");
        return false;
    }
    return engine::writeBmp24(path, frame->width, frame->height, m_bmpPixels, error);
}

// ---- painting -------------------------------------------------------------------

QSize FfmpegMoviePlayer::displayArea() const { return m_displaySize.isEmpty() ? size() : m_displaySize; }

void FfmpegMoviePlayer::SetDisplaySize(qint16 width, qint16 height)
{
    m_displaySize = QSize(std::max<int>(0, width), std::max<int>(0, height));
    updatePictureArea();
    update();
}

void FfmpegMoviePlayer::updatePictureArea() { m_core.setPictureArea(displayedArea(), zoomedInWindow()); }

QSize FfmpegMoviePlayer::displayedArea() const { return isFullScreenShown() ? m_fullScreen->size() : displayArea(); }

bool FfmpegMoviePlayer::zoomedInWindow() const { return m_zoomControl->zoom().isZoomed() && !isFullScreenShown(); }

QSize FfmpegMoviePlayer::frameSize() const
{
    const engine::QueuedFrame& shown = m_core.shown();
    return shown.frame ? QSize(shown.frame->width, shown.frame->height) : QSize();
}

QRect FfmpegMoviePlayer::pictureRect() const
{
    if (!m_core.isLoaded() || !m_core.shown().frame) return {};
    const QSize area = displayArea();
    const QSize picture = engine::fitInside(m_core.displaySize(), area);
    return QRect(QPoint((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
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
    const QSize picture = engine::fitInside(m_core.displaySize(), area);
    out.target = QRect(QPoint((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
    if (zoomedInWindow()) out.part = m_zoomControl->zoom().visiblePart();
    return out;
}

void FfmpegMoviePlayer::paintPicture(QPainter& painter, QSize area)
{
    const engine::QueuedFrame& shown = m_core.shown();
    const QRect whole(QPoint(), area);
    const QSize picture = m_core.isLoaded() && shown.frame ? engine::fitInside(m_core.displaySize(), area) : QSize();
    if (picture.isEmpty()) {
        painter.fillRect(whole, Qt::black);
        return;
    }
    const QRect target(QPoint((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
    // Black bars beside or above and below the picture.
    const QRegion bars = QRegion(whole).subtracted(target);
    for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
    const bool primary = isFullScreenShown() ? area == m_fullScreen->size() : area == displayArea();
    if (zoomedInWindow()) {
        // The zoomed part, drawn from the frame at the clip's own resolution:
        // the decoder thread's picture, or for a frame decoded before the
        // zoom (or a seek's, queued unscaled) one conversion kept with it.
        const bool decoded = shown.picture.size() == frameSize();
        if (!decoded) updatePictureArea();
        const QImage& full = decoded ? shown.picture : fullImage();
        const QRectF part = m_zoomControl->zoom().visiblePart();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(target), full,
                          QRectF(part.x() * full.width(), part.y() * full.height(), part.width() * full.width(),
                                 part.height() * full.height()));
        return;
    }
    QImage image = shown.picture;
    if (image.size() != picture && primary) {
        // A seek's result, or the display changed size since this frame was decoded.
        if (m_fitted.size() != picture) {
            m_fitted = m_paintConverter.toImage(shown.frame.get(), picture);
            updatePictureArea();
        }
        image = m_fitted;
    } else if (image.isNull()) {
        image = m_fitted;
    }
    if (image.size() == picture) {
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
    resetZoom();
    if (!on) {
        endFullScreen();
        return;
    }
    if (!m_fullScreen) {
        m_fullScreen = std::make_unique<engine::FullScreenView>([this](QPainter& p, QSize s) { paintPicture(p, s); },
                                                                [this] { endFullScreen(); });
    }
    if (QScreen* screen = window()->screen()) m_fullScreen->setGeometry(screen->geometry());
    m_fullScreen->showFullScreen();
    m_fullScreen->activateWindow();
    // Restoring the main window ends full screen too.
    QWidget* top = window();
    if (top != this && top != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        top->installEventFilter(this);
        m_watchedWindow = top;
    }
    updatePictureArea();
}

void FfmpegMoviePlayer::endFullScreen()
{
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
        if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) endFullScreen();
    }
    return MoviePlayer::eventFilter(watched, event);
}

}  // namespace tolvin
