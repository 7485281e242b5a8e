#pragma once
// A clip made for the mask tests: a textured "plate" (testsrc2's first
// picture, 160x80) that moves across a plain background and grows, on a
// path known to the frame, hidden behind a grey bar on a few frames; and the
// measure of how much of the plate a picture still shows.
//
// The path (t = frame * 0.1 s, 10 fps, 60 frames, 320x240 MJPEG AVI):
//   width  = 2 * floor((64 + 8 t) / 2), height = 2 * floor((32 + 4 t) / 2)
//   x = floor(30 + 25 t), y = floor(50 + 12 t)
// The bar covers x 80..199 on frames 24-26 (the whole plate there).

#include "test_support.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cmath>

namespace tolvin::test {

inline constexpr int kPlateFrames = 60;

inline QRect plateBox(int frame)
{
    const double t = frame * 0.1;
    return QRect(int(std::floor(30 + 25 * t)), int(std::floor(50 + 12 * t)), 2 * int(std::floor((64 + 8 * t) / 2)),
                 2 * int(std::floor((32 + 4 * t) / 2)));
}

inline bool plateHidden(int frame) { return frame >= 24 && frame <= 26; }

inline bool makePlateClip(const QString& path, QString* error)
{
    return makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=0x507090:s=320x240:r=10:d=6", "-f", "lavfi", "-i",
                           "testsrc2=s=160x80:r=10:d=6", "-filter_complex",
                           "[1:v]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/10/TB,"
                           "scale=w='2*trunc((64+8*t)/2)':h='2*trunc((32+4*t)/2)':eval=frame[p];"
                           "[0:v][p]overlay=x='trunc(30+25*t)':y='trunc(50+12*t)':eval=frame:shortest=1,"
                           "drawbox=x=80:y=0:w=120:h=ih:color=gray:t=fill:enable='between(n,24,26)'",
                           "-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", "-an"},
                          path, error);
}

// The plate as drawn before scaling (RGB32, 160x80).
inline QImage platePicture(const QString& scratch)
{
    QString error;
    if (!makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x80:r=10:d=0.1", "-frames:v", "1"}, scratch, &error))
        return {};
    return QImage(scratch).convertToFormat(QImage::Format_RGB32);
}

// Normalised correlation of the grey levels of `picture`'s `box` with
// `plate` scaled to the box: about 1 where the plate shows, near 0 where it
// is hidden; 0 when either part is flat.
inline double plateCorrelation(const QImage& picture, const QRect& box, const QImage& plate)
{
    const QImage part = picture.copy(box).convertToFormat(QImage::Format_Grayscale8);
    const QImage model = plate.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const int n = box.width() * box.height();
    for (int y = 0; y < box.height(); ++y) {
        const uchar* a = part.constScanLine(y);
        const uchar* b = model.constScanLine(y);
        for (int x = 0; x < box.width(); ++x) {
            sa += a[x];
            sb += b[x];
            saa += double(a[x]) * a[x];
            sbb += double(b[x]) * b[x];
            sab += double(a[x]) * b[x];
        }
    }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va <= 1e-6 * n || vb <= 1e-6 * n) return 0;
    return (sab - sa * sb / n) / std::sqrt(va * vb);
}

}  // namespace tolvin::test
