#pragma once
// The program's command line:
//
//   tolvin [FOLDER | CLIP]...  lists FOLDER's clips (or CLIP's folder, then
//                              loads CLIP) once the window is up; of several,
//                              the first
//   tolvin --help | -h         prints the usage and exits
//   tolvin --version | -v      prints the version and exits
//   tolvin --export CLIP --from SECONDS --to SECONDS [--burn-time] --out FILE
//                              writes the stretch as FILE without a window:
//                              .mp4 with --burn-time, else .mkv or .avi
//   tolvin --export CLIP --masks FILE.json [--mask-style pixelate|blur]
//          [--mask-strength 1-10] [--no-sound] --from SECONDS --to SECONDS --out FILE.mp4
//                              the burned export (--burn-time implied) with the
//                              masks' boxes hidden and, with --no-sound, no sound
//   tolvin --track CLIP --at SECONDS --box X,Y,W,H [--box X,Y,W,H]...
//          [--tracker csrt|kcf] --masks FILE.json
//                              follows each box (clip pixels, on the frame shown
//                              at SECONDS) through the clip and writes the masks
//   tolvin --repair CLIP --out FILE
//                              writes a repaired copy of a cut recording (.avi)
//   tolvin --telemetry CLIP [--from SECONDS] [--to SECONDS] --gpx FILE | --csv FILE
//                              writes the GPS track (GPX) or every GPS and
//                              G-sensor value (CSV) the clip holds, of the
//                              stretch when given
//   tolvin --map CLIP|FOLDER... --png OUT.png [--view LAT,LON,ZOOM] [--size WxH] [--tiles F.mbtiles]
//                              draws the GPS track of the clips (a folder: its
//                              clips) as a map picture: the whole track fitted,
//                              or the view given (ZOOM the web-map level), on
//                              the user's tiles or a plain grid
//   tolvin --thumbnail CLIP OUT.png [SIZE]
//                              writes CLIP's thumbnail (at most SIZE x SIZE
//                              pixels, default 256) for the desktop's file manager
//
// Parsed before the application object exists, so none of these but the
// plain run needs a display.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace tolvin {

struct CommandLine {
    enum class Action { Run, Help, Version, Error, Export, Repair, Telemetry, Thumbnail, Track, Map };
    Action action = Action::Run;
    QString
        path;  // Run: the folder or clip to open, made absolute; empty: none. Export, Repair, Telemetry, Thumbnail: the clip
    QString text;  // Help, Version, Error: what to print (Error: to stderr)
    // Export, Repair, Telemetry: the stretch in seconds of clip time (Export;
    // Telemetry, where `to` is infinity when not given), and the file to write.
    double from = 0;
    double to = 0;
    bool burnTime = false;
    QString out;
    bool gpx = false;  // Telemetry: GPX, else CSV
    int size = 0;  // Thumbnail: the largest side in pixels
    // Track: the moment the boxes are drawn on (seconds of clip time), the
    // boxes in the clip's pixels, and KCF instead of CSRT.
    double at = 0;
    QList<QRect> boxes;
    bool kcf = false;
    // Track: the masks file to write; Export: the masks file to burn in.
    QString masks;
    bool blur = false;  // Export with masks: blur instead of pixelate
    int maskStrength = 0;  // Export with masks: 1..10; 0 when not given
    bool noSound = false;  // Export: no sound track
    // Map: the clips and folders (made absolute), the picture's size, the
    // view when given (zoom < 0: the whole track fitted), the tiles file
    // (empty: none); the picture is `out`.
    QStringList paths;
    int width = 0;
    int height = 0;
    double viewLat = 0;
    double viewLon = 0;
    double viewZoom = -1;
    QString tiles;
};

// `arguments` as the program got them, the program's own name first.
CommandLine parseCommandLine(const QStringList& arguments);

// argv as texts in the platform's file-name encoding.
QStringList argumentList(int argc, char** argv);

// Prints what a Help, Version or Error answer says; returns the exit code
// (0, or 2 for an error).
int printCommandLineAnswer(const CommandLine& command);

}  // namespace tolvin
