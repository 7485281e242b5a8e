#pragma once
// Reading an AVI file's RIFF structure without FFmpeg or Qt, to find the true
// length of recordings cut by a power loss and where their chunks lie.
//
// readAviLayout() parses the top-level chunks and the stream headers and says
// whether the index can be trusted: an idx1 (or OpenDML index) that lies
// wholly inside the file, and a RIFF size that does not point past its end.
// walkAviChunks() then lists every complete stream chunk from the start of the
// movi data to the end of the file, ignoring the (possibly stale) list sizes.
// Where a chunk cannot be (garbage instead of its header, a size that runs
// past the end of the file) the walk looks for the next chunk header after it
// and goes on there, as FFmpeg's AVI reader does; the damaged chunk is left
// out. A chunk cut by the end of the file is where the walk stops. No size
// field is trusted: every read is checked against the file's end.
// Both also list the chunks that are neither pictures nor sound (telemetry a
// recorder writes beside them, padding, indexes), so that readers of those
// need no pass over the file of their own.
//
// The player reads files through avi_scan.h (by path); the desktop's
// thumbnailer, which loads no Qt, through its own AviBytes.

#include <cstdint>
#include <functional>
#include <vector>

namespace tolvin::engine {

struct AviStreamInfo {
    uint32_t type = 0;  // strh fccType: 'vids', 'auds', ...
    uint32_t sampleSize = 0;  // strh dwSampleSize, corrected by strf's block align like FFmpeg does
    uint32_t handler = 0;  // strh fccHandler
    uint32_t scale = 0;  // strh dwScale / dwRate: seconds per unit (a frame, for video)
    uint32_t rate = 0;
    uint32_t start = 0;  // strh dwStart: the first unit's number
    uint32_t compression = 0;  // video: strf biCompression (the codec's FourCC); 0 when not read
    int32_t width = 0;  // video: strf biWidth and biHeight as written (negative for a flipped picture)
    int32_t height = 0;
    // video: the vprp chunk's (OpenDML video properties) frame aspect ratio
    // and active size; 0 when the stream has none
    uint32_t aspectNum = 0, aspectDen = 0;
    uint32_t activeWidth = 0, activeHeight = 0;
    bool isVideo() const;
    bool isAudio() const;
};

// A chunk that is neither a picture nor sound.
struct AviOtherChunk {
    uint32_t id = 0;  // FourCC, first letter in the low byte
    int64_t pos = 0;  // offset of the chunk header
    uint32_t size = 0;  // data bytes
    int64_t picturesBefore = 0;  // walk: chunks of the video stream before it
};

struct AviLayout {
    bool isAvi = false;
    int64_t fileSize = 0;
    int64_t riffEnd = 0;  // end of the first RIFF chunk as its header claims
    int64_t moviData = -1;  // offset of the first chunk inside the first movi list
    int64_t moviEnd = 0;  // end of that movi list as its header claims
    bool hasIdx1 = false;  // an idx1 chunk lies wholly inside the file
    bool hasOdmlIndex = false;  // some stream header list holds an 'indx' super index
    int64_t idx1Pos = -1;  // offset of the idx1 chunk's header when hasIdx1
    std::vector<AviStreamInfo> streams;
    // Top-level chunks of the first RIFF other than lists and idx1 (padding,
    // telemetry after the index); picturesBefore is not set here.
    std::vector<AviOtherChunk> topChunks;

    // True when FFmpeg's index of this file can be taken as the truth.
    bool indexTrusted() const;
};

// How the walk decides whether a video chunk starts a key frame.
enum class KeyFrameRule {
    Every,  // intra-only codecs (MJPEG and the like)
    H264,  // an IDR slice or a sequence parameter set near the chunk's start
    Mpeg4,  // an I-VOP near the chunk's start
    First,  // only the first chunk of the stream
};

struct AviChunk {
    int64_t pos = 0;  // offset of the chunk header (its FourCC)
    uint32_t size = 0;  // data bytes
    bool key = false;  // video: starts a key frame; other streams: always true
};

struct AviWalk {
    std::vector<std::vector<AviChunk>> chunks;  // per stream number: the data chunks in file order
    bool reachedFileEnd = false;  // false when the walk stopped on a cut chunk or garbage it could not pass
    std::vector<AviOtherChunk> others;  // complete chunks that are not stream data, in file order
};

// The bytes of an AVI file, read at any offset.
class AviBytes {
public:
    virtual ~AviBytes() = default;
    // The file's size (at the time it was opened).
    virtual int64_t size() const = 0;
    // Reads `n` bytes at `offset`; false when they are not all there.
    virtual bool readAt(int64_t offset, void* to, int64_t n) = 0;
};

// Parses the headers in `file`. isAvi is false for anything that is not RIFF AVI.
AviLayout readAviLayout(AviBytes& file);

// Lists the complete data chunks ('##dc', '##db', '##wb') of `file` from
// layout.moviData to its end. `videoStream`'s chunks get key flags by `rule`.
// `keepGoing`, when given, is asked now and then; false stops the walk there.
AviWalk walkAviChunks(AviBytes& file, const AviLayout& layout, int videoStream, KeyFrameRule rule,
                      const std::function<bool()>& keepGoing = {});

}  // namespace tolvin::engine
