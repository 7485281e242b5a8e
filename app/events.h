#pragma once
// Letting pending window events run in the middle of a handler.

namespace tolvin {

// Runs pending window events `times` times in a row (GUI thread).
void pumpEvents(int times = 1);

}  // namespace tolvin
