// The decoder thread while the display cannot take frames: it drops what the
// display would drop and decodes on, so the frame due is ready when the
// display comes back.
#include "engine/clock/audio_clock.h"
#include "engine/decode/decoder_thread.h"
#include "engine/source/media_source.h"
#include "engine_clips.h"

#include <QDeadlineTimer>
#include <QThread>

using namespace tolvin;
using namespace tolvin::engine;
using namespace tolvin::test;

namespace {

constexpr int kWaitMs = 20000;  // bound for every wait on the decoder thread (sanitizer builds are slow)

std::unique_ptr<DecoderThread> startDecoder(VideoCodec codec)
{
    QString error;
    auto source = MediaSource::open(EngineClips::get().path(codec), false, 5000, &error);
    if (!source) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    auto thread = std::make_unique<DecoderThread>(std::move(source), nullptr, nullptr, std::function<void()>());
    EXPECT_TRUE(thread->waitUntilIdle(kWaitMs));
    return thread;
}

// The head of the queue once it is at or past `time`; its own time, or the
// last head seen when that did not come within the bound.
double waitForHead(DecoderThread& thread, double time)
{
    QueuedFrame head;
    const QDeadlineTimer deadline(kWaitMs);
    while (thread.front(0, head) && head.time < time - 1e-6 && !deadline.hasExpired()) QThread::msleep(2);
    return head.time;
}

}  // namespace

class HeldDisplay : public ::testing::TestWithParam<VideoCodec> {};

INSTANTIATE_TEST_SUITE_P(Codecs, HeldDisplay, ::testing::Values(VideoCodec::Mjpeg, VideoCodec::H264),
                         [](const auto& info) { return info.param == VideoCodec::Mjpeg ? "Mjpeg" : "H264"; });

TEST_P(HeldDisplay, OverdueFramesAreDroppedAndTheThreadDecodesOn)
{
    auto thread = startDecoder(GetParam());
    ASSERT_TRUE(thread);
    QueuedFrame first, next;
    ASSERT_TRUE(thread->front(0, first, &next));
    // The queue starts after the frame the open decoded (frame 0).
    EXPECT_EQ(first.index, 1);
    EXPECT_NEAR(first.time, 1.0 / EngineClips::kFps, 1e-6);
    ASSERT_EQ(next.kind, QueuedFrame::Kind::Frame);

    // The display's clock stands at 2 s: every frame before the one due then
    // goes, and the thread decodes on up to it, the queue still in order.
    thread->setPresentationClock(2.0, monotonicSeconds(), 1.0, 0);
    EXPECT_GE(waitForHead(*thread, 1.85), 1.85);
    // No clock from here on: the thread drops nothing more once this returns
    // (it drops under the queue's lock), so the head stays where it is.
    thread->setPresentationClock(0, 0, 0, 0);
    QueuedFrame head;
    ASSERT_TRUE(thread->front(0, head, &next));
    EXPECT_EQ(head.kind, QueuedFrame::Kind::Frame);
    EXPECT_GE(head.time, 1.85);
    ASSERT_GT(head.index, first.index);  // the first frame was dropped
    if (next.kind == QueuedFrame::Kind::Frame) {
        EXPECT_EQ(next.index, head.index + 1);
        EXPECT_NEAR(next.time, head.time + 1.0 / EngineClips::kFps, 1e-6);
    }

    // A display that took the first frame before it was dropped pops nothing:
    // the head is still the very same frame.
    thread->pop(first);
    QueuedFrame still;
    ASSERT_TRUE(thread->front(0, still));
    EXPECT_EQ(still.kind, head.kind);
    EXPECT_EQ(still.generation, head.generation);
    EXPECT_EQ(still.index, head.index);
    EXPECT_EQ(still.frame.get(), head.frame.get());
}

TEST_P(HeldDisplay, NothingIsDroppedWithoutTheClockOfThisGeneration)
{
    struct Case {
        const char* what;
        double rate;
        quint64 generation;
    };
    for (const Case& c :
         {Case{"no clock (paused, stopped, seeking)", 0.0, 0}, Case{"another generation's clock", 1.0, 7}}) {
        auto thread = startDecoder(GetParam());
        ASSERT_TRUE(thread);
        thread->setPresentationClock(2.0, monotonicSeconds(), c.rate, c.generation);
        // Taking frames one by one gives every frame after the one the
        // open decoded, in order.
        QueuedFrame item;
        for (int k = 1; k <= 6; ++k) {
            ASSERT_TRUE(thread->waitForItem(0, kWaitMs)) << c.what;
            ASSERT_TRUE(thread->front(0, item)) << c.what;
            EXPECT_EQ(item.index, k) << c.what;
            thread->pop(item);
        }
    }
}
