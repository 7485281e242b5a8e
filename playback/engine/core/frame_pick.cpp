/*
 * Checks the rules of frame_pick.h in order: not yet due, then slow rate or under a frame late,
 * then the next frame, then a lone late frame.
 */
#include "engine/core/frame_pick.h"

namespace tolvin::engine {

FramePick pickFrame(double now, double rate, const FrameAtHead& head, const AfterHead& after, double stillFor)
{
    if (head.time > now) return FramePick::Wait;
    if (rate < kShowEveryFrameBelowRate || now < head.time + head.duration) return FramePick::Show;
    switch (after.kind) {
    case AfterHead::Kind::Frame:
        return after.time <= now ? FramePick::Drop : FramePick::Show;
    case AfterHead::Kind::End:
        return FramePick::Show;
    case AfterHead::Kind::Nothing:
        break;
    }
    // Lateness is converted to real time by dividing by the rate: 0.1 clip seconds late at rate 1
    // is over 0.08, so the frame is dropped.
    const bool farBehind = (now - head.time) / rate > kLoneFrameLateLimit;
    const bool stillTooLong = stillFor >= kLongestStill;
    return farBehind && !stillTooLong ? FramePick::Drop : FramePick::Show;
}

}  // namespace tolvin::engine
