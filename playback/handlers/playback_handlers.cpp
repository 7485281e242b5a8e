#include "playback_handlers.h"

#include "clip_loading.h"
#include "continuous_play.h"
#include "movie_player.h"
#include "picture_button.h"
#include "position.h"
#include "seeking.h"
#include "selection_slider.h"
#include "slider_values.h"
#include "transport.h"
#include "volume.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTreeWidget>

#include <functional>

namespace tolvin {

namespace {

// Turns a left-button release on the watched widget into a click, wherever it
// lands: on a row or on the list's empty part. A disabled list takes no click.
class ClickFilter : public QObject {
public:
    ClickFilter(QWidget* watched, std::function<void()> onClick, QObject* parent)
        : QObject(parent),
          m_watched(watched),
          m_onClick(std::move(onClick))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_watched->isEnabled())
            m_onClick();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_watched;
    std::function<void()> m_onClick;
};

}  // namespace

void connectPlaybackHandlers(MainContext& ctx, QObject* receiver)
{
    MainView& v = ctx.view;

    // clip loading: a click anywhere on the playlist
    new ClickFilter(
        v.List3->viewport(), [&ctx] { List3Click(ctx); }, receiver);

    // transport
    QObject::connect(v.BTN_PLAY, &PictureButton::clicked, receiver, [&ctx] { BTN_PLAYClick(ctx); });
    QObject::connect(v.BTN_PAUSE, &PictureButton::clicked, receiver, [&ctx] { BTN_PAUSEClick(ctx); });
    QObject::connect(v.BTN_STOP, &PictureButton::clicked, receiver, [&ctx] { BTN_STOPClick(ctx); });
    QObject::connect(v.btn_speed_up, &PictureButton::clicked, receiver, [&ctx] { btn_speed_upClick(ctx); });
    QObject::connect(v.btn_speed_up, &PictureButton::mouseMoved, receiver, [&ctx] { btn_speed_upMouseMove(ctx); });
    QObject::connect(v.BTN_FULL, &PictureButton::clicked, receiver, [&ctx] { BTN_FULLClick(ctx); });

    // end of the clip (position reports are connected by the capture handlers)
    QObject::connect(v.MoviePlayer1, &MoviePlayer::PlaybackEnded, receiver, [&ctx] { MoviePlayer1PlaybackEnded(ctx); });
    // on a trip, the move on to the next clip
    QObject::connect(v.MoviePlayer1, &MoviePlayer::ClipAdvanced, receiver, [&ctx] { MoviePlayer1ClipAdvanced(ctx); });
    QObject::connect(v.MoviePlayer1, &MoviePlayer::NextClipFailed, receiver,
                     [&ctx](const QString& path) { MoviePlayer1NextClipFailed(ctx, path); });
    // a cut clip's length, once its last pictures have been checked
    QObject::connect(v.MoviePlayer1, &MoviePlayer::DurationChanged, receiver,
                     [&ctx] { MoviePlayer1DurationChanged(ctx); });

    // seeking: hover time and click on the position slider, one-second steps
    QObject::connect(v.SLIDER1, &SelectionSlider::mouseMoved, receiver, [&ctx](Qt::MouseButtons, double x) {
        SLIDER1MouseMove(ctx, x * unitsPerPixelX(ctx.view.SLIDER1));
    });
    QObject::connect(v.SLIDER1, &SelectionSlider::clicked, receiver,
                     [&ctx](double x) { SLIDER1Click(ctx, x * unitsPerPixelX(ctx.view.SLIDER1)); });
    QObject::connect(v.BTN_position_1, &PictureButton::clicked, receiver, [&ctx] { BTN_position_1Click(ctx); });
    QObject::connect(v.BTN_position_2, &PictureButton::clicked, receiver, [&ctx] { BTN_position_2Click(ctx); });

    // volume and mute
    for (PictureButton* member : v.BTN_SPEAKER)
        QObject::connect(member, &PictureButton::clicked, receiver, [&ctx] { BTN_SPEAKERClick(ctx); });
    QObject::connect(v.Slider2, &SelectionSlider::mouseMoved, receiver,
                     [&ctx](Qt::MouseButtons buttons, double) { Slider2MouseMove(ctx, buttons); });
}

}  // namespace tolvin
