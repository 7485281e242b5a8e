#pragma once
// CameraSet: the extra cameras of one clip (a CameraStream each, on threads
// of their own), moved together by the main camera's seeks and presented by
// its clock. The player core owns the loaded clip's set, and on a trip the
// set of the clip that follows, opened ahead once that clip has opened.
//
// Threads: every function on the GUI thread (the destructor may run on a
// thread of its own, see PlayerCore::retireCameras()).

#include "camera_feed.h"
#include "engine/cameras/camera_stream.h"

#include <QSize>

#include <functional>
#include <memory>
#include <vector>

namespace tolvin::engine {

class CameraSet {
public:
    // Starts opening `feeds`, each wanted first at the main camera's time `mainTime`.
    CameraSet(const CameraFeeds& feeds, double mainTime, std::function<void()> notify);
    ~CameraSet();  // joins every camera's threads

    int size() const { return int(m_cameras.size()); }
    const CameraStream& at(int index) const { return *m_cameras[size_t(index)]; }
    CameraFeeds feeds() const;
    // Plays `feeds` from now on: a camera already open for the same file and
    // stream is kept (its letter and offset follow `feeds`; a new offset
    // seeks it to `mainTime`), others open, the rest close (joined here).
    void assign(const CameraFeeds& feeds, double mainTime);

    // See CameraStream for each.
    void seek(double mainTime);
    bool present(double mainTime, bool playing, int timeoutMs, bool* changed);
    // The earliest main time a queued frame of any camera is due; -1: none.
    double nextDue();
    void setPictureArea(int index, QSize area, bool clipSize);
    // The picture areas `other`'s cameras were given, for this set's.
    void copyAreas(const CameraSet& other);
    void setPresentationClock(double mainTime, double at, double rate);
    bool waitUntilIdle(int timeoutMs);

private:
    struct Area {
        QSize size;
        bool clipSize = false;
    };
    std::unique_ptr<CameraStream> makeCamera(const CameraFeed& feed, double mainTime, int index) const;

    std::function<void()> m_notify;
    std::vector<std::unique_ptr<CameraStream>> m_cameras;
    std::vector<Area> m_areas;  // by index, kept for cameras assigned later
};

// The letter of the `n`th extra video stream found in a clip (0: the second
// stream, a recorder's rear camera): R, I, then C, D, ...
QChar cameraLetterForStream(int n);

// The other video streams of the clip `source` opened from `path`, as
// cameras (offset 0: the streams of one file start together).
CameraFeeds streamCameras(const QString& path, const MediaSource& source);

}  // namespace tolvin::engine
