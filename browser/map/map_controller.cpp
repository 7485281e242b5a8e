/*
 * Connects the map window to the player, the playlist and the drive readings, and keeps the
 * window's open state, place and tiles file in user settings. The window, the tile loader and the
 * track-builder thread are made on the first open() and kept from then on. hide() drops the links
 * to the playlist, the player and the readings, and the next open() makes them again. A playlist
 * change leads after a short delay to refresh(), which asks for the listed clips' readings.
 * Arriving readings lead to rebuild(), which hands a snapshot with a new generation number to
 * TrackBuilder on its thread; built() accepts only the newest generation.
 */
#include "map_controller.h"

#include "drive_readings.h"
#include "file_digest.h"
#include "map_canvas.h"
#include "map_window.h"
#include "movie_player.h"
#include "output_file.h"
#include "player_state.h"
#include "tile_loader.h"
#include "timeline_controller.h"
#include "user_settings.h"

#include <QAction>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>
#include <QToolTip>
#include <QTreeWidget>

#include <cmath>

namespace tolvin::map {

namespace {

// Settings keys: whether the window was open, its saved geometry and the last tiles file.
const QString kOpenKey = QStringLiteral("map/open");
const QString kGeometryKey = QStringLiteral("map/geometry");
const QString kTilesKey = QStringLiteral("map/tiles");
// Playlist changes within 50 ms of the first one are folded into a single refresh.
constexpr int kRefreshDelayMs = 50;
constexpr int kRebuildDelayMs = 250;  // readings arrive clip by clip
// The marker is polled as well as moved by the player's signals.
constexpr int kMarkerPollMs = 250;

QString clockText(double seconds)
{
    // The seconds count from the Unix epoch and are cut to whole seconds in UTC, so 0.7 gives
    // 1970-01-01 00:00:00.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds)) * 1000, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// Builds tracks on the builder's thread, the newest request only.
class TrackBuilder : public QObject {
    Q_OBJECT
public:
    // A snapshot made on the GUI thread and only read by the builder; jumps[i] belongs to
    // clips[i].
    struct Input {
        std::vector<TrackClip> clips;
        std::vector<std::vector<double>> jumps;  // per clip: clip times of the G-force jumps
    };

    // Written by the GUI thread before each build is queued and read on the builder thread, so a
    // queued request that is no longer the newest returns before doing any work. The value -1
    // matches no request and is used when the controller is destroyed.
    std::atomic<int> newest{0};

    void build(int generation, const std::shared_ptr<const Input>& input)
    {
        // Only the start is checked. A build overtaken while it runs still emits, and built() then
        // drops its result by generation.
        if (generation != newest) return;
        auto track = std::make_shared<Track>(buildTrack(input->clips));
        std::vector<WorldPoint> marks;
        for (size_t i = 0; i < input->clips.size(); ++i) {
            const int index = clipIndex(*track, input->clips[i].path);
            for (double t : input->jumps[i])
                if (const auto at = positionAt(*track, index, t)) marks.push_back(at->world);
        }
        // The signal crosses back to the GUI thread as a queued signal, which is why the
        // constructor registers its argument types.
        emit done(generation, std::move(track), marks);
    }

signals:
    void done(int generation, const std::shared_ptr<const tolvin::map::Track>& track,
              const std::vector<tolvin::map::WorldPoint>& marks);
};

MapController::MapController(MainContext& ctx, TimelineController* timeline)
    : QObject(ctx.view.Main),
      m_ctx(ctx),
      m_timeline(timeline)
{
    // The registration lets queued signals carry these argument types between threads.
    qRegisterMetaType<std::shared_ptr<const Track>>("std::shared_ptr<const tolvin::map::Track>");
    qRegisterMetaType<std::vector<WorldPoint>>("std::vector<tolvin::map::WorldPoint>");
    m_action = new QAction(QStringLiteral("行車地圖"), this);
    m_action->setCheckable(true);
    // Shown in the menus; the key itself is KeyboardShortcuts'.
    m_action->setShortcut(QKeySequence(Qt::Key_P));
    m_action->setShortcutContext(Qt::WidgetShortcut);
    // The checked state decides: checking the action opens the window, unchecking closes it.
    connect(m_action, &QAction::triggered, this, [this](bool on) { on ? open() : close(); });

    // Refresh, rebuild and place saving are one-shot delays; the marker poll repeats.
    for (QTimer* t : {&m_refresh, &m_rebuild, &m_placeSave}) t->setSingleShot(true);
    m_refresh.setInterval(kRefreshDelayMs);
    m_rebuild.setInterval(kRebuildDelayMs);
    // Each move or resize restarts this timer, so the place is saved 300 ms after the last one.
    m_placeSave.setInterval(300);
    m_markerPoll.setInterval(kMarkerPollMs);
    connect(&m_refresh, &QTimer::timeout, this, &MapController::refresh);
    connect(&m_rebuild, &QTimer::timeout, this, &MapController::rebuild);
    connect(&m_markerPoll, &QTimer::timeout, this, &MapController::updateMarker);
    connect(&m_placeSave, &QTimer::timeout, this, &MapController::savePlace);

    bool wasOpen = false;
    if (const auto settings = openUserSettings(ctx.env)) wasOpen = settings->value(kOpenKey, false).toBool();
    // The open is queued to the event loop, so it runs after the constructor has returned.
    if (wasOpen) QTimer::singleShot(0, this, [this] { open(); });
}

MapController::~MapController()
{
    // Set first, so that a closed signal from the window during teardown neither closes nor hides.
    m_closing = true;
    if (m_builderThread) {
        // Builds still queued return at once because -1 matches no request. wait() blocks until
        // the running build ends, and the finished connection then deletes the builder.
        m_builder->newest = -1;
        m_builderThread->quit();
        m_builderThread->wait();
    }
}

MapWindow* MapController::window() const { return m_window; }

// A window that exists but is hidden counts as closed.
bool MapController::isOpen() const { return m_window && m_window->isVisible(); }

void MapController::toggle() { isOpen() ? close() : open(); }

void MapController::open()
{
    // Done only once; later calls only reconnect and show the window.
    if (!m_window) {
        m_window = new MapWindow(m_ctx.view.Main);
        m_tiles = new TileLoader(this);
        m_builderThread = new QThread(this);
        // The builder has no parent, so it can be moved to its thread; the thread's finished
        // signal deletes it.
        m_builder = new TrackBuilder;
        m_builder->moveToThread(m_builderThread);
        connect(m_builderThread, &QThread::finished, m_builder, &QObject::deleteLater);
        connect(m_builder, &TrackBuilder::done, this, &MapController::built);
        m_builderThread->start();
        QString tiles;
        if (const auto settings = openUserSettings(m_ctx.env)) {
            const QByteArray geometry = settings->value(kGeometryKey).toByteArray();
            if (!geometry.isEmpty()) m_window->restoreGeometry(geometry);
            tiles = settings->value(kTilesKey).toString();
        }
        MapCanvas* canvas = m_window->canvas();
        connect(m_tiles, &TileLoader::tileArrived, canvas, &MapCanvas::tilesChanged);
        connect(m_tiles, &TileLoader::opened, this, [this](const QString& path, const QString& error) {
            m_tilesError = error;
            // The canvas gets the tiles only when a non-empty path opened without error; otherwise
            // it gets null.
            if (m_window) m_window->canvas()->setTiles(error.isEmpty() && !path.isEmpty() ? m_tiles : nullptr);
            showSummary();
            emit tilesOpened(path, error);
        });
        // The saved tiles file is opened again, and its outcome is handled by the opened handler
        // above.
        if (!tiles.isEmpty()) m_tiles->open(tiles);
        connect(canvas, &MapCanvas::hovered, this, &MapController::hovered);
        connect(canvas, &MapCanvas::clicked, this, &MapController::clicked);
        // A close by the user also records the window as closed in settings. Any other close only
        // hides it, so the stored open flag stays true and the map opens again at the next start.
        connect(m_window, &MapWindow::closed, this, [this](bool byUser) {
            if (m_closing) return;
            if (byUser)
                close();
            else
                hide();
        });
        // Only places of a visible window are saved.
        connect(m_window, &MapWindow::placeChanged, this, [this] {
            if (m_window && m_window->isVisible()) m_placeSave.start();
        });
        connect(m_window, &MapWindow::toggleRequested, this, &MapController::toggle);
        connect(m_window, &MapWindow::exportRequested, this, &MapController::chooseExport);
        connect(m_window, &MapWindow::tilesRequested, this, &MapController::chooseTiles);
    }
    // Followed only while the window is open.
    QAbstractItemModel* rows = m_ctx.view.List3->model();
    // UniqueConnection lets open() run again without doubling these links; hide() removes them
    // all.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, changed, this, &MapController::playlistChanged, Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::modelReset, this, &MapController::playlistChanged, Qt::UniqueConnection);
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    connect(player, &MoviePlayer::PositionChanged, this, &MapController::updateMarker, Qt::UniqueConnection);
    connect(player, &MoviePlayer::ClipAdvanced, this, &MapController::updateMarker, Qt::UniqueConnection);
    connect(m_timeline->readings(), &DriveReadings::arrived, this, &MapController::readingsArrived,
            Qt::UniqueConnection);
    m_markerPoll.start();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_action->setChecked(true);
    remember(true);
    // Reads the playlist at once instead of waiting for its next change.
    refresh();
}

void MapController::close()
{
    hide();
    // Unlike hide(), this also clears the stored open flag.
    remember(false);
}

void MapController::hide()
{
    if (m_window) {
        // The place is saved before hiding, while the geometry is still that of the shown window.
        savePlace();
        m_window->hide();
    }
    m_markerPoll.stop();
    m_refresh.stop();
    m_rebuild.stop();
    // Drops every link from these senders to this controller. The tiles and builder links are
    // kept.
    disconnect(m_ctx.view.List3->model(), nullptr, this, nullptr);
    disconnect(m_ctx.view.MoviePlayer1, nullptr, this, nullptr);
    disconnect(m_timeline->readings(), nullptr, this, nullptr);
    m_action->setChecked(false);
}

void MapController::remember(bool open)
{
    if (const auto settings = openUserSettings(m_ctx.env)) settings->setValue(kOpenKey, open);
}

void MapController::savePlace()
{
    if (!m_window) return;
    if (const auto settings = openUserSettings(m_ctx.env)) settings->setValue(kGeometryKey, m_window->saveGeometry());
}

void MapController::playlistChanged()
{
    if (!m_refresh.isActive()) m_refresh.start();
}

void MapController::refresh()
{
    // A call while the window is hidden does nothing.
    if (!isOpen()) return;
    const SharedState& sh = m_ctx.state.shared;
    // Only the first kMaxClips rows are read, and clip_paths is indexed by row. Empty paths and
    // repeats are skipped, so a clip listed twice adds its fixes only once.
    const int rows = std::min(m_ctx.view.List3->topLevelItemCount(), kMaxClips);
    QStringList paths;
    for (int row = 0; row < rows; ++row) {
        const QString& path = sh.clip_paths[size_t(row)];
        if (!path.isEmpty() && !paths.contains(path)) paths << path;
    }
    m_paths = paths;
    // rebuild() runs at once with the readings already there; readings that arrive later cause
    // another rebuild through readingsArrived.
    m_timeline->readings()->ask(paths);
    rebuild();
}

void MapController::readingsArrived()
{
    if (!m_rebuild.isActive()) m_rebuild.start();
}

void MapController::rebuild()
{
    // Before the first open there is no builder.
    if (!m_builder) return;
    auto input = std::make_shared<TrackBuilder::Input>();
    DriveReadings* readings = m_timeline->readings();
    for (const QString& path : m_paths) {
        const ClipReadingsPtr r = readings->readings(path);
        // Clips without readings yet, or without GPS fixes, are left out. A clip and its jumps are
        // pushed together, so index i matches in both lists.
        if (!r || r->gps.empty()) continue;
        TrackClip clip;
        clip.path = path;
        clip.fixes = r->gps;
        input->clips.push_back(std::move(clip));
        std::vector<double> jumps;
        for (const GJump& j : r->jumps) jumps.push_back(j.clipTime);
        input->jumps.push_back(std::move(jumps));
    }
    // The new number is stored in the builder before the request is queued, so every earlier
    // queued request finds itself outdated.
    const int generation = ++m_generation;
    m_builder->newest = generation;
    // The lambda captures the shared pointer, not a copy of the input.
    QMetaObject::invokeMethod(
        m_builder, [builder = m_builder, generation, input] { builder->build(generation, input); },
        Qt::QueuedConnection);
}

void MapController::built(int generation, const std::shared_ptr<const Track>& track,
                          const std::vector<WorldPoint>& marks)
{
    // Results of older requests, and results arriving with no window, are dropped.
    if (generation != m_generation || !m_window) return;
    m_track = track;
    m_window->canvas()->setTrack(track, marks);
    // The marker is placed again, because clip indices and positions now refer to the new track.
    updateMarker();
    showSummary();
    emit trackBuilt();
}

void MapController::showSummary()
{
    if (!m_window) return;
    QString text;
    // Without a track, the text tells a read still in progress apart from clips that have no GPS
    // data.
    if (!m_track || m_track->empty()) {
        text = m_timeline->readings()->isReading() ? QStringLiteral("正在讀取 GPS 資料…")
                                                   : QStringLiteral("列出的影片中沒有 GPS 位置資料");
    } else {
        text = QStringLiteral("%1 個 GPS 位置，%2 段行程").arg(m_track->points.size()).arg(m_track->drives);
        if (m_track->leftOut > 0) text += QStringLiteral("（略過 %1 個不合理的位置）").arg(m_track->leftOut);
    }
    // A tiles error takes the place of the tiles name. The name appears only when a file is open
    // and has levels.
    if (!m_tilesError.isEmpty())
        text += QLatin1Char('\n') + m_tilesError;
    else if (m_tiles && !m_tiles->path().isEmpty() && !m_tiles->levels().empty())
        text += QStringLiteral("；圖磚：%1").arg(QFileInfo(m_tiles->path()).fileName());
    m_window->setSummary(text);
}

void MapController::updateMarker()
{
    if (!m_window) return;
    MapCanvas* canvas = m_window->canvas();
    const MoviePlayer* player = m_ctx.view.MoviePlayer1;
    std::optional<MapMarker> marker;
    // There is no marker when there is no track, no loaded clip (duration 0), the clip is not on
    // the track, or its position has no fix.
    if (m_track && player->Duration() > 0) {
        const int clip = clipIndex(*m_track, player->FileName());
        if (clip >= 0) {
            if (const auto at = positionAt(*m_track, clip, player->CurrentPosition()))
                marker = MapMarker{at->world, at->heading};
        }
    }
    canvas->setMarker(marker);
}

void MapController::hovered(std::optional<size_t> fix, const QPoint& globalPos)
{
    if (!m_window || !m_track) return;
    if (!fix) {
        QToolTip::hideText();
        return;
    }
    // A point carries an index into the track's clip paths. The tooltip shows the fix time in UTC,
    // the speed rounded to km/h or a no-speed note, and the clip's name with whole seconds into
    // it. Last comes either the click hint or the timeline's reason why it cannot go there.
    const TrackPoint& p = m_track->points[*fix];
    const QString path = m_track->clips[size_t(p.clip)];
    QString text = QStringLiteral("%1（GPS 時間，UTC）").arg(clockText(p.time));
    text += QLatin1Char('\n') + (std::isfinite(p.speedKmh) ? QStringLiteral("%1 km/h").arg(std::lround(p.speedKmh))
                                                           : QStringLiteral("沒有速度資料"));
    text += QLatin1Char('\n') + QFileInfo(path).fileName() + QStringLiteral("  %1 秒").arg(int(std::floor(p.clipTime)));
    const QString why = m_timeline->refusal(path);
    text += QLatin1Char('\n') + (why.isEmpty() ? QStringLiteral("按一下跳到這裡") : why);
    QToolTip::showText(globalPos, text, m_window->canvas());
}

QString MapController::goToFix(size_t fix)
{
    // Returns empty on success, else the reason. An index out of range gives a message instead of
    // reading past the points.
    if (!m_track || fix >= m_track->points.size()) return QStringLiteral("沒有這個 GPS 位置");
    const TrackPoint& p = m_track->points[fix];
    return m_timeline->goTo(m_track->clips[size_t(p.clip)], p.clipTime);
}

void MapController::clicked(size_t fix, const QPoint& globalPos)
{
    const QString why = goToFix(fix);
    if (!why.isEmpty() && m_window) QToolTip::showText(globalPos, why, m_window->canvas());
    // The marker moves at once instead of waiting for the player's signal or the poll.
    updateMarker();
}

void MapController::useTiles(const QString& path)
{
    // The path is stored before it has opened; the outcome comes through TileLoader::opened.
    if (const auto settings = openUserSettings(m_ctx.env)) settings->setValue(kTilesKey, path);
    if (m_tiles) m_tiles->open(path);
}

void MapController::chooseTiles()
{
    // The dialog starts in the folder of the current tiles file, or at the dialog's default when
    // there is none.
    const QString start = m_tiles && !m_tiles->path().isEmpty() ? QFileInfo(m_tiles->path()).absolutePath() : QString();
    const QString path = QFileDialog::getOpenFileName(m_window, QStringLiteral("選擇地圖圖磚檔"), start,
                                                      QStringLiteral("MBTiles 地圖圖磚檔 (*.mbtiles);;所有檔案 (*)"));
    if (!path.isEmpty()) useTiles(path);
}

void MapController::chooseExport()
{
    const QString path = QFileDialog::getSaveFileName(m_window, QStringLiteral("匯出地圖圖片"),
                                                      QStringLiteral("map.png"), QStringLiteral("PNG 圖片 (*.png)"));
    // A cancelled dialog gives an empty path, and nothing is exported.
    if (!path.isEmpty()) exportPicture(path);
}

void MapController::exportPicture(const QString& path)
{
    if (!m_window) return;
    // The picture is taken on the GUI thread and handed to the worker by value.
    const QImage picture = m_window->canvas()->picture();
    // Encoding, writing and the digest run on a thread of their own.
    auto result = std::make_shared<QString>();
    QThread* thread = QThread::create([picture, path, result] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        OutputFile output;
        QString error;
        if (!picture.save(&buffer, "PNG"))
            *result = QStringLiteral("無法製作 PNG 圖片");
        else if (!output.create(path, &error) || !output.file().write(bytes, &error) ||
                 !output.commit(QString(), &error))
            *result = error.isEmpty() ? QStringLiteral("無法寫入地圖圖片") : error;
    });
    // The handler runs on this controller's thread, where it deletes the thread object and reports
    // the outcome.
    connect(thread, &QThread::finished, this, [this, thread, path, result] {
        thread->deleteLater();
        if (m_window)
            m_window->setSummary(
                result->isEmpty() ? QStringLiteral("已匯出 %1（校驗檔 %1.sha256）").arg(QDir::toNativeSeparators(path))
                                  : *result);
        emit exported(path, *result);
    });
    thread->start();
}

}  // namespace tolvin::map

#include "map_controller.moc"
