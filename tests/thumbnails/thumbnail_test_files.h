// What the thumbnail tests make and read: a clip cut as a power loss leaves
// it, a picture against a clip's frame, and a PNG's chunks as they are on disk.
#pragma once

#include "engine/source/avi_scan.h"
#include "engine_clips.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <map>

namespace tolvin::test {

// `whole` cut inside video frame `frame`'s data, as a power loss leaves it;
// empty when the clip has no such frame or the copy failed.
inline QString cutCopy(const QString& whole, int frame, const QString& to)
{
    const engine::AviLayout layout = engine::readAviLayout(whole);
    const auto frames = engine::walkAviChunks(whole, layout, 0, engine::KeyFrameRule::Every).chunks[0];
    if (size_t(frame) >= frames.size()) return {};
    const auto& f = frames[size_t(frame)];
    return writeAll(to, readAll(whole).left(f.pos + 8 + f.size / 2)) ? to : QString();
}

// A picture against frame `k` of `clip` as ffmpeg decodes it, both at the
// picture's size: the mean absolute difference (0..255).
inline double differenceToFrame(const QImage& picture, const QString& clip, int k)
{
    const QImage reference = extractFrame(clip, k);
    if (reference.isNull() || picture.isNull()) return 255;
    return imageDifference(picture.convertToFormat(QImage::Format_RGB32),
                           reference.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32));
}

struct PngFacts {
    bool valid = false;
    int width = 0, height = 0, bitDepth = 0, colourType = -1, interlace = -1;
    std::map<QString, QString> text;  // tEXt chunks only
    QStringList otherTextChunks;  // zTXt / iTXt, which some readers skip
};

// Reads the chunks of a PNG file as they are on disk.
inline PngFacts readPng(const QString& path)
{
    PngFacts png;
    const QByteArray data = readAll(path);
    if (!data.startsWith("\x89PNG\r\n\x1a\n")) return png;
    for (qsizetype at = 8; at + 12 <= data.size();) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        const QByteArray type = data.mid(at + 4, 4);
        const QByteArray body = data.mid(at + 8, length);
        if (type == "IHDR" && body.size() == 13) {
            png.width = int(qFromBigEndian<quint32>(body.constData()));
            png.height = int(qFromBigEndian<quint32>(body.constData() + 4));
            png.bitDepth = uchar(body[8]);
            png.colourType = uchar(body[9]);
            png.interlace = uchar(body[12]);
        } else if (type == "tEXt") {
            const qsizetype zero = body.indexOf('\0');
            png.text[QString::fromLatin1(body.left(zero))] = QString::fromLatin1(body.mid(zero + 1));
        } else if (type == "zTXt" || type == "iTXt") {
            png.otherTextChunks << QString::fromLatin1(body.left(body.indexOf('\0')));
        } else if (type == "IEND") {
            png.valid = true;
            break;
        }
        at += 12 + length;
    }
    return png;
}

}  // namespace tolvin::test
