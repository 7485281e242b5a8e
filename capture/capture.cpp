#include "capture.h"

#include "capture_files.h"
#include "clip_rules.h"
#include "error_texts.h"
#include "events.h"
#include "frame_writer.h"
#include "movie_player.h"
#include "paths.h"
#include "picture_button.h"
#include "position.h"
#include "save_folders.h"
#include "selection_slider.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

#include <optional>

namespace tolvin {

namespace {

void showShotError(MainContext& ctx, const QString& description)
{
    if (ctx.env.showMessage) ctx.env.showMessage(shotErrorMessage(description));
}

bool playingOrPaused(const MainContext& ctx)
{
    const qint16 s = ctx.state.main.play_state;
    return s == Playing || s == Paused;
}

// "YYYY-MM-DD_HH_MM_SS" of the recording at SLIDER1's second; fills `error`
// when the loaded clip's start time is not known.
std::optional<QString> sliderRecordingTime(const MainContext& ctx, QString* error)
{
    std::optional<QString> t = recordingTimeName(ctx.state.shared.clip_start, ctx.view.SLIDER1->value());
    if (!t) *error = QStringLiteral("不知道這個影片的錄影時間。");
    return t;
}

// The tag of the clip in the video control. clip_tag can name another clip: a
// rescan since the load writes the new folder's last clip there.
QString loadedClipTag(const MainContext& ctx)
{
    const QString name = QFileInfo(ctx.view.MoviePlayer1->FileName()).fileName();
    return isClipName(name) ? clipTag(name) : ctx.state.shared.clip_tag;
}

// The main window's writer thread of snapshots and capture frames, made on
// first use.
FrameWriter* frameWriter(MainContext& ctx)
{
    static const QString name = QStringLiteral("tolvinFrameWriter");
    QObject* owner = ctx.view.Main ? static_cast<QObject*>(ctx.view.Main) : ctx.view.MoviePlayer1;
    if (auto* writer = dynamic_cast<FrameWriter*>(owner->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)))
        return writer;
    auto* writer = new FrameWriter(owner);
    writer->setObjectName(name);
    return writer;
}

}  // namespace

bool waitForSavedFrames(MainContext& ctx, int timeoutMs) { return frameWriter(ctx)->waitUntilIdle(timeoutMs); }

void connectCaptureHandlers(MainContext& ctx, QObject* receiver)
{
    MainView& v = ctx.view;
    for (PictureButton* member : v.btn_shot)
        QObject::connect(member, &PictureButton::clicked, receiver, [&ctx] { btnShotClick(ctx); });
    for (PictureButton* member : v.btn_save)
        QObject::connect(member, &PictureButton::clicked, receiver, [&ctx] { btnSaveClick(ctx); });
    QObject::connect(v.MoviePlayer1, &MoviePlayer::PositionChanged, receiver, [&ctx](double position) {
        if (MoviePlayer1PositionChanged(ctx, position)) captureStep(ctx);
    });
}

void btnShotClick(MainContext& ctx)
{
    if (!playingOrPaused(ctx)) return;
    QString error;
    const std::optional<QString> t = sliderRecordingTime(ctx, &error);
    if (!t) return showShotError(ctx, error);
    const QString base = shotFolderPath(ctx) + loadedClipTag(ctx) + QLatin1Char('_') + *t + QLatin1Char('_');

    std::shared_ptr<const FrameReference> shown = ctx.view.MoviePlayer1->CurrentFrame();
    if (!shown) return showShotError(ctx, QStringLiteral("影片沒有顯示畫面。"));
    // Converted and written by the writer thread; Picture1 shows what was written.
    frameWriter(ctx)->writeSnapshot(std::move(shown), base, [&ctx](const QImage& written, const QString& why) {
        if (written.isNull()) return showShotError(ctx, why);
        if (ctx.view.Picture1) ctx.view.Picture1->setPixmap(QPixmap::fromImage(written));
    });
}

void btnSaveClick(MainContext& ctx)
{
    MainState& m = ctx.state.main;
    if (!playingOrPaused(ctx) || m.speed_step != SpeedNormal) return;

    // The folders come first so that a capture that cannot be filed leaves
    // playback exactly as it was.
    QString error;
    const std::optional<QString> t = sliderRecordingTime(ctx, &error);
    if (!t) return showShotError(ctx, error);
    const QString tag = loadedClipTag(ctx);
    const std::optional<QString> folder = makeCaptureFolder(burstRootPath(ctx), tag, *t, &error);
    if (!folder) return showShotError(ctx, error);

    MoviePlayer* player = ctx.view.MoviePlayer1;
    if (m.play_state == Playing) {
        m.play_state = Paused;
        player->Pause();
    }
    m.capture_clip = tag;
    ctx.state.shared.burst_target_dir = *folder;
    m.capture_count = 0;
    frameWriter(ctx)->beginCapture();
    // Set while paused: Play then starts timing at the new rate from the shown frame.
    player->setRate(kCaptureRate);
    m.capture_running = true;
    m.play_state = Playing;
    player->Play();
    pumpEvents(3);
}

void captureStep(MainContext& ctx)
{
    MainState& m = ctx.state.main;
    if (!m.capture_running) return;
    if (m.capture_count >= kCaptureFrames) return endCapture(ctx);

    const qint16 number = m.capture_count + 1;
    const QString path = joinPath(ctx.state.shared.burst_target_dir, QString::number(number) + QStringLiteral(".bmp"));
    // The frame just reported, written by the writer thread; a failure comes
    // back from the event loop, after this report has returned (a modal box
    // inside it would hold the video control's presentation until closed).
    m.capture_count = number;
    FrameWriter* writer = frameWriter(ctx);
    const quint64 capture = writer->currentCapture();
    writer->writeCaptureFrame(capture, ctx.view.MoviePlayer1->CurrentFrame(), path,
                              [&ctx, writer, capture, number](const QString& error) {
                                  MainState& now = ctx.state.main;
                                  if (now.capture_running && writer->currentCapture() == capture) {
                                      // Ended before the message box, which lets further reports run;
                                      // the frames before this one were written.
                                      endCapture(ctx);
                                      now.capture_count = number - 1;
                                  }
                                  showShotError(ctx, error);
                              });
}

}  // namespace tolvin
