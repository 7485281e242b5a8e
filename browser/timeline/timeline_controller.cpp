/*
 * Runs the timeline window beside the main player. open() builds the window once, then connects
 * the playlist model, the player and the thumbnail service. hide() cuts all of those connections
 * again, so nothing is followed while the window is closed. refresh() rebuilds the clip list from
 * the playlist rows and the clip facts already known, factsArrived() fills in spans as they come,
 * and showClips() and updateMarker() pass the clips and the play position to the view. Hovers show
 * a tip with a cached or requested picture, while ruler clicks and mark clicks go through
 * refusal() and goTo(), which select the playlist row and seek.
 */
#include "timeline_controller.h"

#include "clip_loading.h"
#include "clip_rules.h"
#include "drive_readings.h"
#include "gforce_strip.h"
#include "movie_player.h"
#include "picture_tip.h"
#include "seeking.h"
#include "thumbnail_rules.h"
#include "thumbnail_service.h"
#include "timeline_window.h"
#include "user_settings.h"

#include <QAction>
#include <QMenu>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

const QString kOpenKey = QStringLiteral("timeline/open");
const QString kGeometryKey = QStringLiteral("timeline/geometry");
constexpr int kRefreshDelayMs = 50;  // the scan adds rows one by one: at most this often
constexpr int kViewUpdateMs = 100;  // lengths arrive one by one
constexpr int kMarkerPollMs = 250;
constexpr size_t kMaxHoverPictures = 200;
constexpr size_t kMaxExactPictures = 32;  // a moment's own picture, for a return to it (~130 KB each)
// A 16:9 frame, as wide as the strip's side, used for the grey placeholder and the unavailable
// picture.
const QSize kHoverPictureSize(ThumbnailService::kStripSide, ThumbnailService::kStripSide * 9 / 16);

QString clockText(double naive)
{
    // Seconds are floored, so a time of 12.9 s into a minute shows as second 12.
    return fromNaiveSeconds(qint64(std::floor(naive))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Clamped into qint16's range before Sec2Text: a negative length shows as 0 and anything above
// 32767 s shows as 32767.
QString secondsText(double seconds) { return Sec2Text(qint16(std::clamp(seconds, 0.0, 32767.0))); }

}  // namespace

TimelineController::TimelineController(MainContext& ctx, ThumbnailService* thumbnails)
    : QObject(ctx.view.Main),
      m_ctx(ctx),
      m_thumbnails(thumbnails)
{
    // Owned by the controller and handed to the window made in open(), so readings read once
    // outlive any closing of the window.
    m_readings = new DriveReadings(this);
    m_action = new QAction(QStringLiteral("行車時間軸"), this);
    m_action->setCheckable(true);
    // Shown in the menus; the key itself is KeyboardShortcuts'.
    m_action->setShortcut(QKeySequence(Qt::Key_T));
    m_action->setShortcutContext(Qt::WidgetShortcut);
    connect(m_action, &QAction::triggered, this, [this](bool on) { on ? open() : close(); });

    // These three timers gather bursts and fire once per start; m_markerPoll repeats.
    for (QTimer* t : {&m_refresh, &m_viewUpdate, &m_placeSave}) t->setSingleShot(true);
    m_refresh.setInterval(kRefreshDelayMs);
    m_viewUpdate.setInterval(kViewUpdateMs);
    // The window's place is saved 300 ms after the last move or resize.
    m_placeSave.setInterval(300);
    m_markerPoll.setInterval(kMarkerPollMs);
    connect(&m_refresh, &QTimer::timeout, this, &TimelineController::refresh);
    connect(&m_viewUpdate, &QTimer::timeout, this, &TimelineController::showClips);
    connect(&m_markerPoll, &QTimer::timeout, this, &TimelineController::updateMarker);
    connect(&m_placeSave, &QTimer::timeout, this, &TimelineController::savePlace);

    bool wasOpen = false;
    if (const auto settings = openUserSettings(ctx.env)) wasOpen = settings->value(kOpenKey, false).toBool();
    // Deferred by a zero-delay timer, so the window opens from the event loop once the constructor
    // has returned.
    if (wasOpen) QTimer::singleShot(0, this, [this] { open(); });
}

TimelineController::~TimelineController()
{
    // The window goes with the main window; its closing is not the user's.
    m_closing = true;
}

TimelineWindow* TimelineController::window() const { return m_window; }

// Open means visible: hide() keeps the window object, so it existing is not enough.
bool TimelineController::isOpen() const { return m_window && m_window->isVisible(); }

void TimelineController::toggle() { isOpen() ? close() : open(); }

void TimelineController::open()
{
    if (!m_window) {
        // The window is made once and kept; later calls to open() only show it again.
        m_window = new TimelineWindow(m_readings, m_ctx.view.Main);
        if (const auto settings = openUserSettings(m_ctx.env)) {
            const QByteArray geometry = settings->value(kGeometryKey).toByteArray();
            if (!geometry.isEmpty()) m_window->restoreGeometry(geometry);
        }
        TimelineView* view = m_window->view();
        connect(view, &TimelineView::hovered, this, &TimelineController::hovered);
        connect(view, &TimelineView::clicked, this, &TimelineController::clicked);
        // Closed by the program (the application closes every window while
        // it quits): whether it was open is kept for the next start.
        connect(m_window, &TimelineWindow::closed, this, [this](bool byUser) {
            // While the controller is being destroyed, the window's close changes nothing, so the
            // saved open flag stays as it was.
            if (m_closing) return;
            // A user's close also clears the saved open flag, while a close by the program only
            // hides and leaves the flag set, so the next start reopens the window.
            if (byUser)
                close();
            else
                hide();
        });
        connect(m_window, &TimelineWindow::placeChanged, this, [this] {
            // Moves while the window is hidden start no save.
            if (m_window && m_window->isVisible()) m_placeSave.start();
        });
        connect(m_window, &TimelineWindow::toggleRequested, this, &TimelineController::toggle);
        connect(m_window->gforceStrip(), &GForceStrip::markClicked, this, &TimelineController::markClicked);
    }
    // Followed only while the window is open.
    QAbstractItemModel* rows = m_ctx.view.List3->model();
    // UniqueConnection keeps repeated calls to open() from doubling these connections; hide()
    // removes them all.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, changed, this, &TimelineController::playlistChanged, Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::modelReset, this, &TimelineController::playlistChanged, Qt::UniqueConnection);
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    connect(player, &MoviePlayer::PositionChanged, this, &TimelineController::updateMarker, Qt::UniqueConnection);
    connect(player, &MoviePlayer::ClipAdvanced, this, &TimelineController::updateMarker, Qt::UniqueConnection);
    // Without a thumbnail service no facts arrive and no clip becomes known, so nothing is placed
    // on the clock.
    if (m_thumbnails) {
        connect(m_thumbnails, &ThumbnailService::factsReady, this, &TimelineController::factsArrived,
                Qt::UniqueConnection);
        connect(m_thumbnails, &ThumbnailService::thumbnailReady, m_window->view(), &TimelineView::setThumbnail,
                Qt::UniqueConnection);
        connect(m_thumbnails, &ThumbnailService::stripPictureReady, this, &TimelineController::stripPictureArrived,
                Qt::UniqueConnection);
        connect(m_thumbnails, &ThumbnailService::exactPictureReady, this, &TimelineController::exactPictureArrived,
                Qt::UniqueConnection);
    }
    // The position is polled every 250 ms as well as followed through the player's signals.
    m_markerPoll.start();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_action->setChecked(true);
    remember(true);
    // Called after show() because refresh() returns at once unless the window is visible.
    refresh();
}

void TimelineController::close()
{
    hide();
    remember(false);
}

void TimelineController::hide()
{
    if (m_window) {
        // Saved before hiding, while the geometry is still the visible one.
        savePlace();
        m_window->tip()->hide();
        m_window->hide();
    }
    m_markerPoll.stop();
    m_refresh.stop();
    m_viewUpdate.stop();
    // Drops every connection from these senders to the controller, that is, the ones open() made.
    disconnect(m_ctx.view.List3->model(), nullptr, this, nullptr);
    disconnect(m_ctx.view.MoviePlayer1, nullptr, this, nullptr);
    if (m_thumbnails) {
        disconnect(m_thumbnails, nullptr, this, nullptr);
        if (m_window) disconnect(m_thumbnails, nullptr, m_window->view(), nullptr);
        // Asks the service to drop the background work queued for the window's clips.
        m_thumbnails->dropBackgroundWork();
    }
    m_action->setChecked(false);
}

void TimelineController::remember(bool open)
{
    if (const auto settings = openUserSettings(m_ctx.env)) settings->setValue(kOpenKey, open);
}

void TimelineController::savePlace()
{
    if (!m_window) return;
    if (const auto settings = openUserSettings(m_ctx.env)) settings->setValue(kGeometryKey, m_window->saveGeometry());
}

int TimelineController::rowOf(const QString& path) const
{
    const SharedState& sh = m_ctx.state.shared;
    // Only the first kMaxClips rows are searched, the same limit refresh() uses; -1 when the path
    // is not among them.
    const int rows = std::min(m_ctx.view.List3->topLevelItemCount(), kMaxClips);
    for (int row = 0; row < rows; ++row)
        if (sh.clip_paths[size_t(row)] == path) return row;
    return -1;
}

// The refresh timer is not restarted while it runs, so during a steady scan the ruler still
// refreshes every 50 ms instead of waiting for the rows to stop.
void TimelineController::playlistChanged()
{
    // While a scan adds rows, the ruler takes them in now and then, not once
    // the scan has ended: the first lengths are read meanwhile.
    if (!m_refresh.isActive()) m_refresh.start();
}

void TimelineController::refresh()
{
    // Does nothing while the window is hidden.
    if (!isOpen()) return;
    const SharedState& sh = m_ctx.state.shared;
    QTreeWidget* list = m_ctx.view.List3;
    const int rows = std::min(list->topLevelItemCount(), kMaxClips);
    std::vector<TimelineClip> clips;
    std::map<QString, size_t> index;
    QStringList paths;
    clips.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        const QString& path = sh.clip_paths[size_t(row)];
        // Empty paths and repeats of a listed path are skipped, so each path appears once and
        // m_clipIndex maps it to its place in m_clips.
        if (path.isEmpty() || index.count(path)) continue;
        TimelineClip clip;
        clip.path = path;
        clip.name = sh.clip_files[size_t(row)];
        // A row whose first column reads "E" marks an event clip.
        clip.event = list->topLevelItem(row)->text(0) == QLatin1String("E");
        if (m_thumbnails)
            if (const auto facts = m_thumbnails->knownFacts(path)) {
                clip.known = true;
                // The span comes from the file's modification time and length; a clip without
                // known facts keeps known false and is not placed.
                clip.span = clipSpan(facts->modified, facts->seconds);
            }
        index[path] = clips.size();
        clips.push_back(clip);
        paths << path;
    }
    m_clips = std::move(clips);
    m_clipIndex = std::move(index);
    if (m_thumbnails) {
        // The clips listed now, lengths first; known ones are checked again
        // (a clip may have changed) at the cost of a look at the file.
        m_thumbnails->dropBackgroundWork();
        m_thumbnails->requestListedFacts(paths);
        m_thumbnails->requestThumbnailsInBackground(paths);
    }
    showClips();
    if (m_thumbnails)
        for (const QString& path : paths) m_window->view()->setThumbnail(path, m_thumbnails->knownThumbnail(path));
}

void TimelineController::factsArrived(const QString& path, const ClipFacts& facts)
{
    const auto it = m_clipIndex.find(path);
    // Facts for a path that is no longer listed are ignored.
    if (it == m_clipIndex.end()) return;
    TimelineClip& clip = m_clips[it->second];
    const ClipSpan span = clipSpan(facts.modified, facts.seconds);
    // An unchanged span does nothing, so rechecking known clips causes no view update.
    if (clip.known && clip.span == span) return;
    clip.known = true;
    clip.span = span;
    // Like the refresh timer: many facts arriving within 100 ms lead to one showClips().
    if (!m_viewUpdate.isActive()) m_viewUpdate.start();
}

void TimelineController::showClips()
{
    if (!m_window) return;
    TimelineView* view = m_window->view();
    view->setClips(m_clips);
    int events = 0;
    int known = 0;
    for (const TimelineClip& c : m_clips) {
        events += c.event ? 1 : 0;
        known += c.known ? 1 : 0;
    }
    QString summary = QStringLiteral("%1 個檔案，其中 %2 個事件檔案（紅色）").arg(m_clips.size()).arg(events);
    // gaps() is read after setClips(), so it counts the gaps between the clips just set.
    if (!view->gaps().empty()) summary += QStringLiteral("；%1 段沒有錄影").arg(view->gaps().size());
    // While lengths are still being read, the summary adds known/total, for example 12/40.
    if (known < int(m_clips.size())) summary += QStringLiteral("；讀取影片長度中 %1/%2").arg(known).arg(m_clips.size());
    m_window->setSummary(summary);
    updateMarker();
}

void TimelineController::updateMarker()
{
    if (!m_window) return;
    TimelineView* view = m_window->view();
    const MoviePlayer* player = m_ctx.view.MoviePlayer1;
    const auto it = m_clipIndex.find(player->FileName());
    std::optional<double> marker;
    // A marker appears only when the loaded file is listed and has a positive duration.
    if (it != m_clipIndex.end() && player->Duration() > 0) {
        const TimelineClip& clip = m_clips[it->second];
        // The position is clamped into the span, so in a clip spanning 1000 to 1060 a position of
        // 75 s puts the marker at 1060.
        if (clip.known && clip.span.end > clip.span.start)
            marker = double(clip.span.start) +
                     std::clamp(player->CurrentPosition(), 0.0, double(clip.span.end - clip.span.start));
    }
    view->setMarker(marker);
    // The view follows the marker only while playing and not during the user's drag, so it never
    // pulls the ruler away from them.
    if (marker && m_ctx.state.main.play_state == Playing && !view->userIsDragging()) view->keepInView(*marker);
}

QString TimelineController::refusal(const QString& path) const
{
    const MoviePlayer* player = m_ctx.view.MoviePlayer1;
    // The same file is already loaded, so the move is only a seek and is allowed in any play
    // state.
    if (player->FileName() == path && player->Duration() > 0) return {};  // the slider's click: any play state
    const SharedState& sh = m_ctx.state.shared;
    // A disabled playlist means no other file can be loaded now; the checks pick the message in
    // this order: an open folder dialog, then playing, then paused, otherwise still loading.
    if (!m_ctx.view.List3->isEnabled()) {
        if (sh.pending_dialog != NoDialog || (!sh.folder_dialog_closed && m_ctx.view.Form_open))
            return QStringLiteral("請先關閉選擇資料夾的視窗");
        const qint16 state = m_ctx.state.main.play_state;
        if (state == Playing) return QStringLiteral("播放中不能換檔案：請先按停止");
        if (state == Paused) return QStringLiteral("暫停中不能換檔案：請先按停止");
        return QStringLiteral("正在載入檔案，請稍候");
    }
    // The path has left the playlist since the ruler was built.
    if (rowOf(path) < 0) return QStringLiteral("這個檔案已不在播放清單中");
    return {};
}

QString TimelineController::goTo(const QString& path, double second)
{
    const QString why = refusal(path);
    if (!why.isEmpty()) return why;
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    // Loads the clip by selecting its row and calling the playlist's own click handler.
    if (player->FileName() != path || !(player->Duration() > 0)) {
        QTreeWidget* list = m_ctx.view.List3;
        // rowOf() is not negative here: refusal() returns early only for the case that skips this
        // branch, so it has already found the row.
        QTreeWidgetItem* item = list->topLevelItem(rowOf(path));
        list->setCurrentItem(item);
        list->scrollToItem(item);
        List3Click(m_ctx);
        // Checked again after the click, since loading can fail.
        if (player->FileName() != path || !(player->Duration() > 0)) return QStringLiteral("這個檔案無法播放");
    }
    // Floored and kept at 0 or more: 12.7 seeks to second 12.
    seekToSecond(m_ctx, int(std::max(0.0, std::floor(second))));
    // The marker moves at once instead of waiting for the poll.
    updateMarker();
    return {};
}

void TimelineController::hovered(const TimelineView::Hit& hit, const QPoint& globalPos)
{
    if (!m_window) return;
    PictureTip* tip = m_window->tip();
    TimelineView* view = m_window->view();
    if (hit.clip >= 0) {
        const TimelineClip& clip = view->clips()[size_t(hit.clip)];
        const double length = double(clip.span.end - clip.span.start);
        QString text = clockText(hit.clockTime) + QLatin1Char('\n') + clip.name + QStringLiteral("  ") +
                       secondsText(hit.second) + QLatin1Char('/') + secondsText(length);
        if (clip.event) text += QStringLiteral("（事件檔案）");
        const QString why = refusal(clip.path);
        text += QLatin1Char('\n') + (why.isEmpty() ? QStringLiteral("按一下跳到這裡") : why);
        // The picture of the moment itself when it was decoded before; else
        // the strip's nearest one at once (or a grey frame), the exact one
        // asked for.
        const double exact = std::clamp(hit.clipTime, 0.0, length);
        // The exact time is rounded to the strip's picture index and back, so many hover positions
        // share one cached strip picture.
        const double seconds = stripPictureTime(stripPictureIndex(exact, length));
        // Exact pictures are keyed by the unrounded time, so only a return to the very same moment
        // finds one.
        const auto exactKnown = m_exactPictures.find({clip.path, exact});
        const auto known = m_hoverPictures.find({clip.path, seconds});
        QImage picture;
        if (exactKnown != m_exactPictures.end())
            picture = exactKnown->second;
        else if (known != m_hoverPictures.end())
            picture = known->second;
        else {
            picture = QImage(kHoverPictureSize, QImage::Format_RGB32);
            picture.fill(QColor(48, 48, 48));
        }
        // Remembered so the picture replies below can tell whether they still belong to the tip on
        // screen.
        m_tipPath = clip.path;
        m_tipSeconds = seconds;
        m_tipExact = exact;
        m_tipExactShown = exactKnown != m_exactPictures.end();
        // The pointer's x in the view's coordinates; the 3-pixel rectangle around it goes to
        // showFor().
        const int x = int(globalPos.x() - view->mapToGlobal(QPoint(0, 0)).x());
        tip->showFor(globalPos, QRect(x - 1, 0, 3, view->height()), text, picture);
        // Nothing is asked once the exact picture is shown; otherwise a strip picture is asked for
        // only when none is cached, and the exact one always.
        if (m_thumbnails && !m_tipExactShown) {
            if (known == m_hoverPictures.end()) m_thumbnails->requestStripPicture(clip.path, exact);
            m_thumbnails->requestExactPicture(clip.path, exact);
        }
    } else if (hit.gap) {
        // Clearing the path stops late picture replies from touching this gap tip.
        m_tipPath.clear();
        const QString text = QStringLiteral("沒有錄影：%1 – %2\n%3")
                                 .arg(clockText(double(hit.gap->start)), clockText(double(hit.gap->end)),
                                      gapText(hit.gap->end - hit.gap->start));
        const int x = int(globalPos.x() - view->mapToGlobal(QPoint(0, 0)).x());
        tip->showFor(globalPos, QRect(x - 1, 0, 3, view->height()), text, QImage());
    } else {
        m_tipPath.clear();
        tip->hide();
    }
}

void TimelineController::stripPictureArrived(const QString& path, double seconds, const QImage& picture, bool failed)
{
    const QImage shown = failed ? PictureTip::unavailablePicture(kHoverPictureSize) : picture;
    // The cache is emptied whole once it reaches 200 entries, not trimmed.
    if (m_hoverPictures.size() >= kMaxHoverPictures) m_hoverPictures.clear();
    m_hoverPictures[{path, seconds}] = shown;
    // Shown only while the tip still shows this strip picture and no exact picture has replaced
    // it.
    if (m_window && m_window->tip()->isVisible() && path == m_tipPath && seconds == m_tipSeconds && !m_tipExactShown)
        m_window->tip()->setPicture(shown);
}

void TimelineController::exactPictureArrived(const QString& path, double seconds, const QImage& picture, bool failed)
{
    // A moment the pointer has left: kept for a return, not shown.
    if (m_exactPictures.size() >= kMaxExactPictures) m_exactPictures.clear();
    // Failed pictures are not cached, so a return to that moment asks again.
    if (!failed) m_exactPictures[{path, seconds}] = picture;
    // No exact picture: the strip's stays.
    if (failed || !m_window || !m_window->tip()->isVisible() || path != m_tipPath || seconds != m_tipExact) return;
    // From here on, strip replies leave the tip's picture alone.
    m_tipExactShown = true;
    m_window->tip()->setPicture(picture);
}

void TimelineController::markClicked(double clockTime, const QPoint& globalPos)
{
    if (!m_window) return;
    // A mark click takes the same path as a ruler click, through the hit at the mark's clock time.
    clicked(m_window->view()->hitAtClock(clockTime), globalPos);
}

void TimelineController::clicked(const TimelineView::Hit& hit, const QPoint& globalPos)
{
    if (!m_window || hit.clip < 0) return;
    // Held by value, so the path used below does not depend on the view's clip list staying
    // unchanged during goTo().
    const TimelineClip clip = m_window->view()->clips()[size_t(hit.clip)];
    m_window->tip()->hide();
    const QString why = goTo(clip.path, hit.second);
    // A refusal or a failure to play is shown as a tool tip at the click.
    if (!why.isEmpty()) QToolTip::showText(globalPos, why, m_window->view());
}

}  // namespace tolvin
