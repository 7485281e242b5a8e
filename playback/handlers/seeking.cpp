/*
 * Seeking by the mouse and by one-second steps. Hover maps a layout-unit x to a clip second and
 * stores it in hover_second. A click reuses that move and then seeks through seekToSecond, which
 * clamps with the slider's range so the slider and the player agree.
 */
#include "seeking.h"

#include "events.h"
#include "movie_player.h"
#include "position.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// Seeks to `p` and shows it on the slider and the time label.
void stepTo(MainContext& ctx, double p)
{
    ctx.view.MoviePlayer1->SetPosition(p);
    // Lets window events run once after the seek, before the slider and the label are updated.
    pumpEvents(1);
    setSliderSeconds(ctx.view.SLIDER1, p);
    displayUpdate(ctx);
}

}  // namespace

std::optional<qint16> hoverSecondFor(double x, qint16 sliderScale, qint16 clipSeconds)
{
    if (sliderScale <= 0 || std::isnan(x)) return std::nullopt;
    // Example: x 1500 with scale 100 gives 15, which is capped to 10 for a 10-second clip. A
    // negative x truncates below 0 and is clamped to 0.
    const double second = std::trunc(x / sliderScale);
    return static_cast<qint16>(std::clamp(second, 0.0, static_cast<double>(std::max<qint16>(clipSeconds, 0))));
}

void SLIDER1MouseMove(MainContext& ctx, double x)
{
    MainState& st = ctx.state.main;
    const std::optional<qint16> second = hoverSecondFor(x, st.slider_scale, st.clip_seconds);
    if (!second) return;
    st.hover_second = *second;
    st.hover_text = timeText(ctx, st.hover_second);
    if (st.clip_seconds > 0) ctx.view.SLIDER1->setToolTip(st.hover_text);
}

void SLIDER1Click(MainContext& ctx, double x)
{
    // When the scale is unknown, the move returns early and hover_second keeps its previous value,
    // so the click seeks there.
    SLIDER1MouseMove(ctx, x);
    seekToSecond(ctx, ctx.state.main.hover_second);
}

void seekToSecond(MainContext& ctx, int second)
{
    SelectionSlider* slider = ctx.view.SLIDER1;
    // The player is sent the slider's clamped value, not the raw second.
    const int v = setSliderSeconds(slider, second);
    slider->setSelLength(v);
    ctx.view.MoviePlayer1->SetPosition(v);
    // While playing, the next position report rewrites the label.
    if (ctx.state.main.play_state != Playing && ctx.state.main.clip_seconds > 0)
        ctx.view.Label1->setText(timeText(ctx, v));
}

void BTN_position_1Click(MainContext& ctx)
{
    if (ctx.state.main.play_state != Paused) return;
    const double p = ctx.view.MoviePlayer1->CurrentPosition();
    // At 0.6 s nothing happens, so the position never goes below 0.
    if (p > 1) stepTo(ctx, p - 1);
}

void BTN_position_2Click(MainContext& ctx)
{
    if (ctx.state.main.play_state != Paused) return;
    // There is no upper check here; setSliderSeconds holds the slider at its maximum.
    stepTo(ctx, ctx.view.MoviePlayer1->CurrentPosition() + 1);
}

}  // namespace tolvin
