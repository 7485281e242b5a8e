#pragma once
// The desktop's thumbnail of a recorder clip, made without FFmpeg or Qt:
// the AVI's headers and index are read here (or its chunks walked, for a
// clip a power loss cut short), the first picture that decodes is decoded
// by libjpeg-turbo at the reduced size it needs, scaled and written as the
// player writes thumbnails (same size, same keys). Whatever this cannot make
// exactly as the player would (another codec or container, an OpenDML index,
// interlaced fields, a damaged first picture, pictures
// libjpeg-turbo cannot read) it hands over to
// the player's own `tolvin --thumbnail`.

#include <string>

namespace tolvin::fast {

struct ThumbnailResult {
    enum class Outcome {
        Written,  // `out` holds the thumbnail
        Failed,  // the clip gives no picture, or `out` cannot be written: `reason` says why
        HandOver,  // `tolvin --thumbnail` is to make it
    };
    Outcome outcome = Outcome::HandOver;
    std::string reason;  // Traditional Chinese
};

// Makes the thumbnail of `clip` (an absolute, clean path) inside a box of
// `size` x `size` pixels as a PNG at `out` (absolute).
ThumbnailResult makeThumbnail(const std::string& clip, const std::string& out, int size);

}  // namespace tolvin::fast
