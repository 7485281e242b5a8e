#pragma once
// The telemetry chunks of a stretch carried into the AVI a "原始畫質" export
// writes. FFmpeg's muxer copies only pictures and sound, so the chunks are
// written by this code into the output's movi list between the muxer's own
// packets: each one after as many of the copied pictures as it followed in
// the clip. They stay out of idx1, which lists the streams' chunks only (the
// player's reader and ExifTool both find unindexed chunks in movi).
//
// Which chunks: those that follow a copied picture (the first one excepted)
// or the picture after the last one copied, i.e. the records of the time the
// copy shows; a chunk before the clip's first picture goes with a copy that
// starts there, and top-level chunks after the index (a track for the whole
// clip) with a copy that reaches the clip's end.
//
// A 'txts' stream with handler 'USER' (recorders put records in its chunks)
// becomes a stream of the output: its header list is put in the padding the
// muxer leaves inside hdrl, and its chunks get the new stream number. When
// that padding is missing (a copy over 1 GB, whose OpenDML header takes it),
// finish() says so in its note and those chunks are only padding to readers.
//
// Threads: the export's working thread; one copy at a time.

#include "engine_public.h"
#include "input_file.h"
#include "safe_file.h"
#include "telemetry.h"

#include <QString>

#include <vector>

struct AVFormatContext;

namespace tolvin {

class TelemetryCarry {
public:
    // `clip` (open) holds `telemetry`; pictures `firstPicture`..`lastPicture`
    // (frame numbers in file order) are copied into an output with
    // `outputStreams` streams of the muxer's.
    TelemetryCarry(const InputFile& clip, const engine::AviLayout& layout, const telemetry::Telemetry& telemetry,
                   int64_t firstPicture, int64_t lastPicture, int outputStreams);

    bool empty() const { return m_chunks.empty(); }

    // Called before the muxer gets the picture with frame number `frame`:
    // writes the chunks due before it (the muxer's queue written first).
    // False with `error` (Traditional Chinese) when the clip or the output
    // fails.
    bool writeBefore(AVFormatContext* out, int64_t frame, QString* error);
    // After the last packet, before the trailer: the chunks left.
    bool writeRest(AVFormatContext* out, QString* error);
    // After the trailer, on the output's temporary `file`: the text streams'
    // headers. False with `error` when the file cannot be changed; `note`
    // gets what the user should know (empty when all went in).
    bool finish(SafeFile& file, QString* note, QString* error);

private:
    struct Carried {
        telemetry::TelemetryChunk chunk;
        int textStream = -1;  // its output stream number for a text stream's chunk
    };
    bool writeChunk(AVFormatContext* out, const Carried& carried, QString* error);

    const InputFile& m_clip;
    std::vector<Carried> m_chunks;  // in file order
    size_t m_next = 0;  // the first not written yet
    // Header lists (strh, strf, strn) of the text streams, in output order,
    // with how many chunks each got.
    struct TextStream {
        int source = 0;
        QByteArray headers;
        uint32_t chunks = 0;
    };
    std::vector<TextStream> m_textStreams;
};

}  // namespace tolvin
