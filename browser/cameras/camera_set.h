#pragma once
// Camera sets: which files of a listed folder hold the other cameras of the
// same moment, for recorders that film the road ahead and behind (and often
// the cabin). They store the other cameras in three ways:
//  - in the same AVI, as a second (third) video stream: known only from the
//    file, so the listing leaves it to a probe (withStreams());
//  - in a file of its own beside the main one, named the same but for a
//    camera letter before the extension, optionally after "_":
//    00000001F.AVI / 00000001R.AVI / 00000001_R.AVI (F R I, or A B C);
//  - in sibling folders named for the camera (FRONT/REAR/INSIDE,
//    Front/Back/Interior, A/B; any letter case) holding the same names.
// Files are paired by the eight digits of their name; the camera of the
// lowest rank present leads the moment (cameraRank()). The pairing is then
// checked by recording start, the file's time less the clip's length (the
// playlist's recording time): a partner more than kMaxStartDifferenceMs off
// is left unpaired (pairByStart()). A camera missing for a moment is a gap:
// that moment simply has fewer cameras.
//
// A folder without letter-named clips and without camera sibling folders is
// one camera: findCameraSets() then gives exactly the clips the playlist's
// clip-name rule (isClipName) accepts, in the listing's order.
//
// Pure functions; any thread.

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tolvin {

// A partner whose recording start lies more than this from the main
// camera's is not paired.
inline constexpr qint64 kMaxStartDifferenceMs = 3000;

// The eight digits of a camera clip name and its camera letter (upper case;
// null for a plain clip name such as 00000001.AVI).
struct CameraClipName {
    QString number;
    QChar letter;
    bool operator==(const CameraClipName&) const = default;
};

// A clip name of any camera: a plain clip name (isClipName), or eight
// digits, an optional "_", one camera letter (F R I A B C, either case), ".",
// "AVI" or "avi". Empty for anything else.
std::optional<CameraClipName> cameraClipName(const QString& name);

// The camera a folder named `folderName` holds (its name alone, any letter
// case): FRONT F, REAR and BACK R, INSIDE and INTERIOR I, A, B, C. Empty for
// any other name.
std::optional<QChar> cameraFolderLetter(const QString& folderName);

// The sibling folders of `listedName` (a camera folder) among the names of
// its parent's sub-folders `parentFolders`: the camera folders other than
// itself, in the order given. Empty when `listedName` is no camera folder.
QStringList cameraSiblingFolders(const QString& listedName, const QStringList& parentFolders);

// Which camera leads: 0 for the front (F, A), 1 for the rear (R, B), 2 for the
// cabin (I, C); -1 for no camera letter. Among letters of one rank, F R I come
// before A B C.
int cameraRank(QChar letter);

// The camera's name for the user: 前, 後, 車內 for F R I; the letter itself
// for A B C.
QString cameraLabel(QChar letter);

// "攝影機：前、後": the cameras in the order given.
QString camerasText(const std::vector<QChar>& letters);

// One camera's picture of a moment.
struct CameraFile {
    QChar letter;  // F R I A B C
    QString name;  // the file name
    QString path;  // the folder (as listed) joined with the name
    // The video stream of the file this camera is: -1 for the stream the
    // player shows of a file of its own; else the stream's index among all
    // the file's streams (a camera stored beside others in one AVI).
    int stream = -1;
    bool operator==(const CameraFile&) const = default;
};

// One playlist row: a moment and its cameras, the leading one first, the
// others by rank.
struct Moment {
    QString number;  // the eight digits
    std::vector<CameraFile> cameras;
    bool operator==(const Moment&) const = default;
};

// A folder to look at: as shown, its file names in listing order, and the
// camera its name tells (sibling folders).
struct ListedFolder {
    QString folder;
    QStringList entries;
    std::optional<QChar> letter;
};

struct CameraListing {
    std::vector<Moment> moments;  // the rows, at most kMaxClips
    bool multiCamera = false;  // false: one camera, the rows are the clip-name rule's
};

// The rows of `listed` and its camera sibling folders `siblings`. Each
// folder's first `examined` entries are looked at. One camera (no
// letter-named clip in `listed`, no sibling): one row per clip name of
// `listed`, in its order, with the camera F. Otherwise: one row per number,
// by number; a plain name counts as its folder's camera (F outside camera
// folders); a second file of a camera already present in a moment (say
// 00000001F.AVI and 00000001_F.AVI) gets a row of its own after it.
CameraListing findCameraSets(const ListedFolder& listed, const std::vector<ListedFolder>& siblings, int examined);

// The recording start of a clip, in ms since the epoch: its file's
// modification time less its length. Empty when either is unknown (an
// invalid time, a length not above 0).
std::optional<qint64> recordingStartMs(const QDateTime& modified, double seconds);

// A camera as the player places it.
struct Camera {
    QChar letter;
    QString path;
    int stream = -1;  // as in CameraFile
    // Its recording start less the main camera's, in seconds (0 when either
    // is unknown, or for streams of one file).
    double offsetSeconds = 0;
    bool operator==(const Camera&) const = default;
};

struct PairedMoment {
    std::vector<Camera> cameras;  // the main camera first
    std::vector<CameraFile> unpaired;  // partners whose start is too far off
    bool operator==(const PairedMoment&) const = default;
};

// Checks the moment's partners against its main camera by recording start
// (`starts`, one per camera of `moment`, empty where unknown): a partner
// more than kMaxStartDifferenceMs from the main camera is unpaired; one
// whose start, or the main camera's, is unknown stays paired at offset 0.
PairedMoment pairByStart(const Moment& moment, const std::vector<std::optional<qint64>>& starts);

// `cameras` with the further video streams of the main camera's file that a
// probe found (`streamIndices`: the indices of its video streams, in file
// order). The first stays the main camera; each further one becomes a camera
// of the next letter of the main camera's family not yet used (R then I
// after F; B then C after A), at offset 0. Unchanged when the file holds one
// video stream, no letter is left, or `cameras` already holds its streams.
std::vector<Camera> withStreams(std::vector<Camera> cameras, const std::vector<int>& streamIndices);

}  // namespace tolvin
