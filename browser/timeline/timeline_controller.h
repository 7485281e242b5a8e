#pragma once
// The timeline window's part in the player: it opens and closes the window
// (the key T, "行車時間軸" in the picture's and the playlist's menus),
// remembers per user whether it was open and where (QSettings keys
// "timeline/open" and "timeline/geometry"), fills the ruler from the
// playlist with the clips' lengths and thumbnails from the thumbnail
// service, moves the marker with the loaded clip (its position reports, the
// next clip of a trip, seeks while paused), shows the moment under the
// pointer with its picture (the strip's nearest picture at once, the
// picture of that very moment once it is decoded; an answer for a moment
// the pointer has left is not shown), and takes a click there, or on a
// G-force jump's mark, to that clip and second under the locks of a click on
// the playlist and on the position slider.
//
// With the window closed nothing here acts: no work is asked of the
// service, no signal of the player is followed.
//
// Threads: GUI thread only. Owned by the main window.

#include "main_view.h"
#include "timeline_view.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>

class QAction;

namespace tolvin {

class DriveReadings;
class ThumbnailService;
class TimelineWindow;
struct ClipFacts;

class TimelineController : public QObject {
    Q_OBJECT
public:
    // Opens the window at once (after the event loop starts) when it was
    // open at the end of the last run.
    TimelineController(MainContext& ctx, ThumbnailService* thumbnails);
    ~TimelineController() override;

    // The menus' entry: checked while the window is open.
    QAction* action() const { return m_action; }
    void toggle();
    void open();
    void close();
    bool isOpen() const;
    TimelineWindow* window() const;  // null until first opened
    // The listed clips' telemetry, read in the background for the G-force
    // strip and the drive map alike.
    DriveReadings* readings() const { return m_readings; }

    // Why a click on the clip at `path` cannot go there now: empty when it
    // can (the loaded clip: as the slider, in every play state; another
    // clip: as the playlist, only while the playlist takes clicks).
    QString refusal(const QString& path) const;
    // Goes to `second` of the clip at `path` as a playlist click and then a
    // slider click would; returns the refusal (empty when it went).
    QString goTo(const QString& path, double second);

private:
    // Hides the window and stops following the player, leaving what is
    // remembered for the next start as it is.
    void hide();
    void playlistChanged();
    void refresh();
    void showClips();
    void updateMarker();
    void hovered(const TimelineView::Hit& hit, const QPoint& globalPos);
    void clicked(const TimelineView::Hit& hit, const QPoint& globalPos);
    void factsArrived(const QString& path, const ClipFacts& facts);
    void stripPictureArrived(const QString& path, double seconds, const QImage& picture, bool failed);
    void exactPictureArrived(const QString& path, double seconds, const QImage& picture, bool failed);
    void markClicked(double clockTime, const QPoint& globalPos);
    void savePlace();
    void remember(bool open);
    int rowOf(const QString& path) const;

    MainContext& m_ctx;
    QPointer<ThumbnailService> m_thumbnails;
    QAction* m_action = nullptr;
    DriveReadings* m_readings = nullptr;
    QPointer<TimelineWindow> m_window;
    std::vector<TimelineClip> m_clips;  // the playlist's clips, in row order
    std::map<QString, size_t> m_clipIndex;  // path -> index into m_clips
    QTimer m_refresh;  // the playlist's rows changed (at most every kRefreshDelayMs)
    QTimer m_viewUpdate;  // lengths arrived
    QTimer m_markerPoll;  // seeks and steps while not playing
    QTimer m_placeSave;
    // Hover pictures already shown: (path, strip picture's time) -> picture.
    std::map<std::pair<QString, double>, QImage> m_hoverPictures;
    // Exact pictures already shown: (path, clip time asked for) -> picture.
    std::map<std::pair<QString, double>, QImage> m_exactPictures;
    // What the tip shows: the clip, the strip picture's time and the clip
    // time under the pointer; whether the exact picture is in.
    QString m_tipPath;
    double m_tipSeconds = -1;
    double m_tipExact = -1;
    bool m_tipExactShown = false;
    bool m_closing = false;
};

}  // namespace tolvin
