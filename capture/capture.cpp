#include "capture.h"

#include "capture_files.h"
#include "clip_rules.h"
#include "error_texts.h"
#include "events.h"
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

void showShotError(MainContext& ctx, const QString& description) {
    if (ctx.env.showMessage) ctx.env.showMessage(shotErrorMessage(description));
}

bool playingOrPaused(const MainContext& ctx) {
    const qint16 s = ctx.state.main.play_state;
    return s == Playing || s == Paused;
}

// "YYYY-MM-DD_HH_MM_SS" of the recording at SLIDER1's second; fills `error`
// when the loaded clip's start time is not known.
std::optional<QString> sliderRecordingTime(const MainContext& ctx, QString* error) {
    std::optional<QString> t = recordingTimeName(ctx.state.shared.clip_start, ctx.view.SLIDER1->value());
    if (!t) *error = QStringLiteral("不知道這個影片的錄影時間。");
    return t;
}

// The tag of the clip in the video control. clip_tag can name another clip: a
// rescan since the load writes the new folder's last clip there.
QString loadedClipTag(const MainContext& ctx) {
    const QString name = QFileInfo(ctx.view.MoviePlayer1->FileName()).fileName();
    return isClipName(name) ? clipTag(name) : ctx.state.shared.clip_tag;
}

}  // namespace

void connectCaptureHandlers(MainContext& ctx, QObject* receiver) {
    MainView& v = ctx.view;
    for (PictureButton* member : v.btn_shot)
        QObject::connect(member, &PictureButton::clicked, receiver, [&ctx] { btnShotClick(ctx); });
    for (PictureButton* member : v.btn_save)
        QObject::connect(member, &PictureButton::clicked, receiver, [&ctx] { btnSaveClick(ctx); });
    QObject::connect(v.MoviePlayer1, &MoviePlayer::PositionChanged, receiver, [&ctx](double position) {
        if (MoviePlayer1PositionChanged(ctx, position)) captureStep(ctx);
    });
}

void btnShotClick(MainContext& ctx) {
    if (!playingOrPaused(ctx)) return;
    QString error;
    const std::optional<QString> t = sliderRecordingTime(ctx, &error);
    if (!t) return showShotError(ctx, error);
    const QString base = shotFolderPath(ctx) + loadedClipTag(ctx) + QLatin1Char('_') + *t + QLatin1Char('_');

    const QImage shown = ctx.view.MoviePlayer1->CurrentImage();
    if (shown.isNull()) return showShotError(ctx, QStringLiteral("影片沒有顯示畫面。"));
    ctx.view.Picture1->setPixmap(QPixmap::fromImage(shown));
    if (!writeNumberedBmp(base, ctx.view.Picture1->pixmap().toImage(), &error)) showShotError(ctx, error);
}

void btnSaveClick(MainContext& ctx) {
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
    // Set while paused: Play then starts timing at the new rate from the shown frame.
    player->setRate(kCaptureRate);
    m.capture_running = true;
    m.play_state = Playing;
    player->Play();
    pumpEvents(3);
}

void captureStep(MainContext& ctx) {
    MainState& m = ctx.state.main;
    if (!m.capture_running) return;
    if (m.capture_count >= kCaptureFrames) return endCapture(ctx);

    const qint16 number = m.capture_count + 1;
    const QString path = joinPath(ctx.state.shared.burst_target_dir, QString::number(number) + QStringLiteral(".bmp"));
    QString error;
    // The video control replaces an existing file; a capture never does.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        error = QStringLiteral("%1 已經存在。").arg(nativePath(path));
    } else {
        QString reason;
        if (ctx.view.MoviePlayer1->SaveFrame(path, 0, &reason)) {
            m.capture_count = number;
            return;
        }
        error = QStringLiteral("無法寫入 %1：%2").arg(nativePath(path), errorText(reason));
    }
    // Ended before the message box, which lets further reports run. The box
    // opens after this report has returned: a modal box inside it would hold
    // the video control's presentation until closed.
    endCapture(ctx);
    QMetaObject::invokeMethod(
        ctx.view.MoviePlayer1, [&ctx, error] { showShotError(ctx, error); }, Qt::QueuedConnection);
}

}  // namespace tolvin
