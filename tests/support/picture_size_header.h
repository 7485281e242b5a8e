#pragma once
// Clips whose AVI header names a picture size other than the pictures'.
//
// setHeaderPictureSize() rewrites the width and height an AVI declares for
// its pictures: the main header's (avih: dwWidth, dwHeight) and the first
// video stream's format (strf, a BITMAPINFOHEADER: biWidth, biHeight). The
// coded pictures are left as they are, so a decoder still finds their real
// size. Chunks are found by their FourCCs; the fields are little-endian
// 32-bit integers, written as given (negative values included).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvin::test {

// False when `avi` has no avih or no video stream format to rewrite.
bool setHeaderPictureSize(QByteArray& avi, int32_t width, int32_t height);

// Copies `source` to `target` with the header naming width x height.
bool copyWithHeaderPictureSize(const QString& source, const QString& target, int32_t width, int32_t height);

// The header sizes the hostile-input tests use: both sides 65535, both
// 2^31-1, a negative width, 1 x 100000 and 0 x 0, for pictures of 320x240.
struct HeaderPictureSize {
    int32_t width;
    int32_t height;
    const char* what;
};
const std::vector<HeaderPictureSize>& lyingHeaderPictureSizes();

}  // namespace tolvin::test
