#pragma once
// The map window's part in the player: it opens and closes the window (the
// key P, "行車地圖" in the picture's and the playlist's menus), remembers per
// user whether it was open, where, and the tiles file chosen (QSettings keys
// "map/open", "map/geometry", "map/tiles"), builds the track of the listed
// clips from the telemetry the timeline's reader reads (DriveReadings: no
// second reader), moves the marker with the shown frame, says the time and
// speed under the pointer, and takes a click on the track to that clip and
// second as the timeline's click does (TimelineController::goTo, under the
// same locks). "匯出地圖圖片…" writes the map shown as PNG with its digest.
//
// The track is built on a thread of its own and the tiles are read on
// another: the GUI thread never waits for either. With the window closed
// nothing here acts.
//
// Threads: GUI thread only. Owned by the main window.

#include "main_view.h"
#include "map_track.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QAction;
class QThread;

namespace tolvin {

class TimelineController;

namespace map {

class MapWindow;
class TileLoader;
class TrackBuilder;

class MapController : public QObject {
    Q_OBJECT
public:
    MapController(MainContext& ctx, TimelineController* timeline);
    ~MapController() override;

    QAction* action() const { return m_action; }
    void toggle();
    void open();
    void close();
    bool isOpen() const;
    MapWindow* window() const;  // null until first opened
    // The track shown (null until built).
    std::shared_ptr<const Track> track() const { return m_track; }
    // Uses the tiles file at `path` (remembered); empty: none.
    void useTiles(const QString& path);
    // Writes the map shown to `path` as PNG with its digest, in the
    // background; done() reports the outcome (empty: written).
    void exportPicture(const QString& path);
    // Goes to the fix `fix` of the track as a click on it does; returns the
    // refusal (empty when it went).
    QString goToFix(size_t fix);

signals:
    void trackBuilt();
    void exported(const QString& path, const QString& error);
    void tilesOpened(const QString& path, const QString& error);

private:
    void hide();
    void playlistChanged();
    void refresh();
    void readingsArrived();
    void rebuild();
    void built(int generation, const std::shared_ptr<const Track>& track, const std::vector<WorldPoint>& marks);
    void updateMarker();
    void hovered(std::optional<size_t> fix, const QPoint& globalPos);
    void clicked(size_t fix, const QPoint& globalPos);
    void chooseTiles();
    void chooseExport();
    void showSummary();
    void savePlace();
    void remember(bool open);

    MainContext& m_ctx;
    TimelineController* m_timeline;
    QAction* m_action = nullptr;
    QPointer<MapWindow> m_window;
    TileLoader* m_tiles = nullptr;
    QString m_tilesError;
    QThread* m_builderThread = nullptr;
    TrackBuilder* m_builder = nullptr;
    int m_generation = 0;
    QStringList m_paths;  // the playlist's clips, in row order
    std::shared_ptr<const Track> m_track;
    QTimer m_refresh;
    QTimer m_rebuild;
    QTimer m_markerPoll;
    QTimer m_placeSave;
    bool m_closing = false;
};

}  // namespace map
}  // namespace tolvin
