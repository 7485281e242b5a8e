#pragma once
// One more camera of the loaded clip (a recorder that films front, rear and
// cabin): where its pictures are and where they stand on the main camera's
// time line. The listing finds them; the video control plays them in step
// with the main camera (MoviePlayer::setCameras()).

#include <QChar>
#include <QList>
#include <QString>

namespace tolvin {

struct CameraFeed {
    QChar letter;  // the camera's letter ('R' rear, 'I' cabin, ...), for views and file names
    QString path;  // its file; may be the main camera's own file (another video stream of it)
    int streamIndex = -1;  // the video stream in `path`; -1: the file's main video stream
    // Seconds this camera's recording started after the main camera's (its
    // frame at time t shows the moment the main camera shows at t + offset),
    // the user's correction included; negative: it started earlier.
    double offsetSeconds = 0;

    bool operator==(const CameraFeed&) const = default;
};

using CameraFeeds = QList<CameraFeed>;

}  // namespace tolvin
