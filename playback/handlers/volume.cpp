/*
 * Mute and the volume slider both set the control's Volume in hundredths of a decibel by mapping
 * slider value v to v + kSilent, so 10000 is full loudness and 0 is silence. mute() and soundOn()
 * are the only places that flip muted and the speaker button's shown member. mute() also keeps the
 * slider-scale loudness in saved_volume for the click that unmutes.
 */
#include "volume.h"

#include "movie_player.h"
#include "selection_slider.h"

namespace tolvin {

namespace {

constexpr int kSilent = -10000;  // Volume of silence; slider value v is Volume v + kSilent

void mute(MainContext& ctx, int savedVolume)
{
    ctx.state.main.saved_volume = savedVolume;
    ctx.view.MoviePlayer1->setVolume(kSilent);
    showMember(ctx.view.BTN_SPEAKER, 1);
    ctx.state.main.muted = true;
}

void soundOn(MainContext& ctx)
{
    showMember(ctx.view.BTN_SPEAKER, 0);
    ctx.state.main.muted = false;
}

}  // namespace

void BTN_SPEAKERClick(MainContext& ctx)
{
    if (ctx.state.main.muted) {
        // With nothing saved this restores slider value 0, which is Volume -10000, still silent.
        ctx.view.MoviePlayer1->setVolume(static_cast<qint16>(ctx.state.main.saved_volume.value_or(0) + kSilent));
        soundOn(ctx);
    } else {
        const int saved = ctx.view.Slider2->value() > 0 ? ctx.view.MoviePlayer1->Volume() - kSilent : 0;
        mute(ctx, saved);
    }
}

void Slider2MouseMove(MainContext& ctx, Qt::MouseButtons buttons)
{
    if (buttons != Qt::LeftButton) return;
    SelectionSlider* slider = ctx.view.Slider2;
    const int v = slider->value();
    if (v != 0) {
        if (ctx.state.main.muted) soundOn(ctx);
        slider->setSelLength(v);
        ctx.view.MoviePlayer1->setVolume(static_cast<qint16>(v + kSilent));
    } else if (!ctx.state.main.muted) {
        mute(ctx, ctx.view.MoviePlayer1->Volume() - kSilent);
    }
}

}  // namespace tolvin
