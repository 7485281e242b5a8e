#pragma once
// TempoStretcher: changes the speed of interleaved s16 PCM while keeping its
// pitch, its timing and its short sounds (a click, a knock, a turn signal's
// tick). Rubber Band's real-time stretcher with crisp transients and short
// windows; its start delay is compensated, so the first sample out belongs
// to the first sample in, and finish() gives back all it still holds.
//
// One thread at a time (the decoder thread).

#include <QByteArray>

#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace tolvin::engine {

class TempoStretcher {
public:
    // `tempo` > 0: 2 plays twice as fast (half as many samples out).
    TempoStretcher(int rate, int channels, double tempo);
    ~TempoStretcher();
    TempoStretcher(const TempoStretcher&) = delete;
    TempoStretcher& operator=(const TempoStretcher&) = delete;

    // Stretches `frames` frames of `samples` and appends what is ready to `out`.
    void push(const int16_t* samples, int frames, QByteArray& out);
    // End of the input: appends everything still held. Input after it is
    // ignored until reset().
    void finish(QByteArray& out);
    // Forgets all input (a seek): as if just made.
    void reset();

private:
    void start();  // start pad in, start delay to drop
    void process(int frames, bool final);
    void retrieve(QByteArray& out);

    static constexpr int kBlock = 1024;  // frames per process() call
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    int m_channels;
    std::vector<std::vector<float>> m_in, m_out;  // one per channel
    std::vector<float*> m_inPointers, m_outPointers;
    long m_toDrop = 0;  // frames of start delay still to drop
    bool m_finished = false;
};

}  // namespace tolvin::engine
