#pragma once
// The floor of engine_bench: the shortest plain FFmpeg code doing the work the
// engine does, set up the way the engine sets itself up (frame and slice
// decoder threads, bicubic swscale, a converter and pixel buffer kept across
// snapshots, the sound resampled to the engine's output format and played
// on the same device), so that engine / floor measures what the engine adds.
// Nothing here runs in the background: each call's work is done when it returns.

#include <QAudioFormat>
#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace tolvin::bench {

// The format the engine plays sound in on the default output device (see
// engine::AudioOutput); invalid when the machine has no such device.
QAudioFormat engineSoundFormat();

class Floor {
public:
    enum class Index {
        AsFile,  // FFmpeg's own index, or none in a cut file
        Walked,  // a cut AVI gets the index the engine builds from its chunks
    };

    // With a valid `sound`, the clip's sound is decoded and played by play().
    explicit Floor(QAudioFormat sound = {});
    ~Floor();
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // Opens `path`, opens the decoders and decodes the first frame.
    bool open(const QString& path, Index index);
    // Positions on the frame shown at `seconds` (the last whose time is not
    // after it) and decodes it, starting from the key frame before it.
    bool seek(double seconds);
    // Writes the current frame as a 24-bit BMP at its own size.
    bool snapshot(const QString& path);
    // Plays on from the current frame at 1x for `seconds` of clip time: each
    // video frame decoded and scaled to fit `display`, then held until its
    // time; the sound decoded, resampled and written to the output device as
    // it takes it. Returns the clip seconds played (the last frame's time
    // less the first one's).
    double play(double seconds, QSize display);
    bool hasSound() const { return m_audioDecoder != nullptr; }

private:
    bool next();  // decodes the next video frame into m_frame (sound packets met go to decodeSound)
    void decodeSound(const AVPacket* packet);
    double frameTime() const;  // seconds of m_frame from the clip's first frame

    QAudioFormat m_sound;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_decoder = nullptr;
    AVCodecContext* m_audioDecoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_audioFrame = nullptr;
    SwrContext* m_resampler = nullptr;
    QByteArray m_pcm;  // resampled sound not yet written to the device
    int m_video = -1;
    int m_audio = -1;
    double m_timeBase = 0;
    int64_t m_origin = 0;  // time stamp of the first frame
    int64_t m_firstDts = 0;  // decode time of the first video packet
    bool m_sawVideo = false;
    SwsContext* m_bmpSws = nullptr;  // snapshot converter, kept like the engine's
    std::vector<uint8_t> m_bmpPixels;
    SwsContext* m_playSws = nullptr;  // display scaler and its picture buffer
    uint8_t* m_picture[4] = {};
    int m_pictureStride[4] = {};
};

}  // namespace tolvin::bench
