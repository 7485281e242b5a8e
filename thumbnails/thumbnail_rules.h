#pragma once
// Pure rules of the thumbnails: the reduced decoding level, the names the
// freedesktop thumbnail cache uses, where strip pictures fall in a clip, and
// which cached strips make room for new ones.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace tolvin {

// Largest sides of the freedesktop cache's "normal" and "large" thumbnails.
inline constexpr int kNormalThumbnailSide = 128;
inline constexpr int kLargeThumbnailSide = 256;

// The reduction FFmpeg's decoder is asked for (`lowres`: each level halves
// both sides) so that a `coded` picture is decoded no smaller than what
// fits it inside `box`: the largest level up to `maxLevel` that keeps both
// sides at least that size. 0 for an unknown size.
int reducedDecodeLevel(QSize coded, QSize box, int maxLevel);

// The canonical URI of a local file: "file://" and the absolute path,
// percent-encoded as UTF-8 (spaces and non-ASCII letters escaped).
QString fileUri(const QString& absolutePath);

// The thumbnail's file name for `uri`: the MD5 of the URI as 32 lower-case
// hex digits, then ".png".
QString thumbnailFileName(const QString& uri);

// Strips: one picture every kStripInterval seconds of clip time, from 0, of
// at most kStripPictureSide pixels a side (a hover preview).
inline constexpr double kStripInterval = 2.0;
inline constexpr int kStripPictureSide = 240;

// Pictures in a strip of a clip of `length` seconds: one at 0 and one at
// every whole interval up to the length; 0 for no length.
int stripPictureCount(double length);
// The picture nearest to `seconds` (clamped to the strip).
int stripPictureIndex(double seconds, double length);
// The clip time picture `index` shows.
double stripPictureTime(int index);

// The name of a clip's strip in the program's cache: a hash of the path,
// the size and the modification time (ms), so a changed clip gets another.
QString stripFileName(const QString& path, qint64 size, qint64 modifiedMs);

struct CachedFile {
    QString name;
    qint64 size = 0;
    qint64 lastUsedMs = 0;  // modification time, renewed when the file is used
};

// The files to remove so that the others hold at most `limitBytes`: the
// least recently used first. Empty when everything fits.
QStringList filesToDrop(std::vector<CachedFile> files, qint64 limitBytes);

}  // namespace tolvin
