/*
 * Keyboard-only moves: a frame step while paused, which reads the new position back into the
 * slider, and a seek kept within the clip while playing.
 */
#include "key_moves.h"

#include "events.h"
#include "movie_player.h"
#include "position.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <algorithm>

namespace tolvin {

void stepOneFrame(MainContext& ctx, int direction)
{
    if (ctx.state.main.play_state != Paused || direction == 0) return;
    MoviePlayer* player = ctx.view.MoviePlayer1;
    player->StepFrames(direction > 0 ? 1 : -1);
    // Lets window events run once before the position is read back.
    pumpEvents(1);
    setSliderSeconds(ctx.view.SLIDER1, player->CurrentPosition());
    displayUpdate(ctx);
}

void jumpWhilePlaying(MainContext& ctx, double seconds)
{
    if (ctx.state.main.play_state != Playing) return;
    MoviePlayer* player = ctx.view.MoviePlayer1;
    const double length = player->Duration();
    // The negated test also returns on a NaN length, not only on zero or below.
    if (!(length > 0)) return;
    player->SetPosition(std::clamp(player->CurrentPosition() + seconds, 0.0, length));
}

}  // namespace tolvin
