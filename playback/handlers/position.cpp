/*
 * Keeps the slider and the time label in step with the control's position reports. On a clip's end
 * it rewinds and resets the speed. endCapture is shared with the loading and trip handlers, so
 * each of them ends a running capture before moving on.
 */
#include "position.h"

#include "clip_rules.h"
#include "continuous_play.h"
#include "movie_player.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <QLabel>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

QString timeText(const MainContext& ctx, int seconds)
{
    // Clamps to the qint16 range that Sec2Text takes, so a negative second shows as 00:00.
    const auto s = static_cast<qint16>(std::clamp(seconds, 0, 32767));
    return Sec2Text(s) + QLatin1Char('/') + ctx.state.shared.total_time_text;
}

bool MoviePlayer1PositionChanged(MainContext& ctx, double position)
{
    setSliderSeconds(ctx.view.SLIDER1, position);
    // While a capture runs, the caller's capture step owns the label, so only the slider moves.
    if (ctx.state.main.capture_running) return true;
    displayUpdate(ctx);
    return false;
}

void displayUpdate(MainContext& ctx)
{
    SelectionSlider* slider = ctx.view.SLIDER1;
    const int v = slider->value();
    ctx.view.Label1->setText(timeText(ctx, v));
    // At 0, the selection and the tool tip keep their old values; the callers that rewind clear
    // the selection themselves.
    if (v > 0) {
        slider->setSelLength(v);
        slider->setToolTip(ctx.view.Label1->text());
    }
}

void MoviePlayer1PlaybackEnded(MainContext& ctx)
{
    // Ends the capture first, so its Rate is reset before the rewind and the speed reset below.
    endCapture(ctx);
    // A trip that passed over its last clips says so where it ends.
    showSkippedClips(ctx);
    ctx.view.MoviePlayer1->SetPosition(0);
    ctx.view.SLIDER1->setValue(0);
    ctx.view.SLIDER1->setSelLength(0);
    showRewound(ctx);
    setEnabledKeepingFocus(ctx.view.List3, true);
    ctx.state.main.speed_step = SpeedNormal;
    // The next play runs at the speed the step says.
    ctx.view.MoviePlayer1->setRate(1);
}

void showRewound(MainContext& ctx)
{
    // With no length, total_time_text is "00:00" and the label is left as it is.
    if (ctx.view.MoviePlayer1->Duration() > 0) ctx.view.Label1->setText(timeText(ctx, 0));
}

void endCapture(MainContext& ctx)
{
    if (!ctx.state.main.capture_running) return;
    ctx.view.MoviePlayer1->setRate(1);
    ctx.state.main.capture_running = false;
}

}  // namespace tolvin
