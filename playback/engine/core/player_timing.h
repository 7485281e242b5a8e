#pragma once
// Timing limits the FFmpeg player's source files share.

namespace tolvin {

inline constexpr int kOpenDeadlineMs = 5000;  // an open gives up after this
inline constexpr double kWallSlipSeconds = 0.25;  // lateness after which the wall clock waits for the decoder

}  // namespace tolvin
