/*
 * Wraps a Rubber Band real-time stretcher for interleaved 16-bit PCM. The constructor and reset()
 * call start(), which feeds the stretcher its preferred pad of silence and records how many output
 * frames to skip. push() turns the input into per-channel floats in kBlock chunks. retrieve()
 * drains what is ready, drops the start delay and appends clamped s16 to the output. finish()
 * flushes once and ignores further input until reset().
 */
#include "engine/decode/tempo_stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace tolvin::engine {

using RubberBand::RubberBandStretcher;

TempoStretcher::TempoStretcher(int rate, int channels, double tempo) : m_channels(std::max(1, channels))
{
    const RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionTransientsCrisp |
        RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionPhaseIndependent;
    // Rubber Band takes a time ratio (output length over input), so tempo 2 becomes a ratio of
    // 0.5.
    m_stretcher = std::make_unique<RubberBandStretcher>(size_t(rate), size_t(m_channels), options, 1.0 / tempo);
    m_stretcher->setMaxProcessSize(kBlock);
    m_in.assign(size_t(m_channels), std::vector<float>(kBlock));
    m_out.assign(size_t(m_channels), std::vector<float>(kBlock));
    for (int c = 0; c < m_channels; ++c) {
        m_inPointers.push_back(m_in[size_t(c)].data());
        m_outPointers.push_back(m_out[size_t(c)].data());
    }
    start();
}

TempoStretcher::~TempoStretcher() = default;

void TempoStretcher::reset()
{
    m_stretcher->reset();
    start();
}

void TempoStretcher::start()
{
    // Silence ahead of the sound lets the stretcher's windows reach its
    // first sample; the output's first getStartDelay() frames are dropped.
    for (auto& channel : m_in) std::fill(channel.begin(), channel.end(), 0.0f);
    // The pad goes in kBlock chunks of the zeroed input, so a pad of 2500 is fed as 1024, 1024 and
    // 452 frames.
    for (long pad = long(m_stretcher->getPreferredStartPad()); pad > 0; pad -= kBlock)
        process(int(std::min<long>(pad, kBlock)), false);
    m_toDrop = long(m_stretcher->getStartDelay());
    m_finished = false;
}

void TempoStretcher::process(int frames, bool final)
{
    m_stretcher->process(m_inPointers.data(), size_t(frames), final);
}

void TempoStretcher::push(const int16_t* samples, int frames, QByteArray& out)
{
    if (m_finished) return;
    while (frames > 0) {
        const int n = std::min(frames, kBlock);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < m_channels; ++c) m_in[size_t(c)][size_t(i)] = samples[i * m_channels + c] / 32768.0f;
        process(n, false);
        retrieve(out);
        samples += n * m_channels;
        frames -= n;
    }
}

void TempoStretcher::finish(QByteArray& out)
{
    if (m_finished) return;
    m_finished = true;
    // Zero frames with final set tells the stretcher that input has ended, so it releases what it
    // holds.
    process(0, true);
    retrieve(out);
}

void TempoStretcher::retrieve(QByteArray& out)
{
    for (int ready = m_stretcher->available(); ready > 0; ready = m_stretcher->available()) {
        const int n = int(m_stretcher->retrieve(m_outPointers.data(), size_t(std::min(ready, kBlock))));
        if (n <= 0) break;
        // Delay frames are cut from the head of each retrieved chunk until m_toDrop reaches zero,
        // and a chunk wholly inside the delay adds nothing.
        const int drop = int(std::min<long>(m_toDrop, n));
        m_toDrop -= drop;
        if (drop == n) continue;
        const qsizetype at = out.size();
        out.resize(at + qsizetype(n - drop) * m_channels * 2);
        auto* dest = reinterpret_cast<int16_t*>(out.data() + at);
        for (int i = drop; i < n; ++i)
            for (int c = 0; c < m_channels; ++c)
                *dest++ = int16_t(std::clamp<long>(std::lround(m_out[size_t(c)][size_t(i)] * 32768.0f), -32768, 32767));
    }
}

}  // namespace tolvin::engine
