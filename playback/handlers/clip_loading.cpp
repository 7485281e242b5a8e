#include "clip_loading.h"

#include "camera_feeds.h"
#include "clip_rules.h"
#include "clip_scan.h"
#include "continuous_play.h"
#include "events.h"
#include "folder_dialog.h"
#include "movie_player.h"
#include "notices.h"
#include "paths.h"
#include "position.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// Sets total_time_text, clip_start, the slider's maximum, clip_seconds and
// slider_scale from the loaded clip's length. False without a length (then
// total_time_text is "00:00" and clip_seconds 0) or when the slider has no
// width (slider_scale kept).
bool applyClipLength(MainContext& ctx, const QString& path)
{
    SharedState& sh = ctx.state.shared;
    MainState& st = ctx.state.main;
    const double d = ctx.view.MoviePlayer1->Duration();
    const bool hasLength = std::isfinite(d) && d > 0;
    const qint16 seconds = hasLength ? wholeSeconds(d) : 0;
    if (hasLength) {
        sh.total_time_text = Sec2Text(seconds);
        if (const auto start = clipStart(QFileInfo(path).lastModified(), d)) sh.clip_start = *start;
        ctx.view.SLIDER1->setMaximum(seconds);
    } else {
        sh.total_time_text = QStringLiteral("00:00");
    }
    st.clip_seconds = seconds;
    const double sliderUnits = ctx.view.SLIDER1->width() * unitsPerPixelX(ctx.view.SLIDER1);
    if (sliderUnits <= 0 || seconds <= 0) return false;
    st.slider_scale = static_cast<qint16>(std::min(std::trunc(sliderUnits / seconds), 32767.0));
    return true;
}

}  // namespace

bool showLoadedClip(MainContext& ctx, const QString& path, const QString& fileName, const QString& shownPath)
{
    ctx.state.shared.clip_tag = clipTag(fileName);
    const bool scaled = applyClipLength(ctx, path);
    // A clip that does not open says so where its path would be.
    const double d = ctx.view.MoviePlayer1->Duration();
    if (std::isfinite(d) && d > 0)
        showClipPath(ctx, shownPath);
    else
        showNotice(ctx, clipNotOpened(path));
    ctx.view.Label1->setText(QStringLiteral("00:00/") + ctx.state.shared.total_time_text);
    return scaled;
}

void MoviePlayer1DurationChanged(MainContext& ctx)
{
    applyClipLength(ctx, ctx.view.MoviePlayer1->FileName());
    displayUpdate(ctx);  // the time label with the new total
}

void List3Click(MainContext& ctx)
{
    closePendingFolderDialog(ctx);

    QTreeWidget* list = ctx.view.List3;
    if (list->topLevelItemCount() == 0) return;
    setHideSelection(list, false);
    QTreeWidgetItem* selected = list->currentItem();
    if (!selected || !selected->isSelected()) return;
    const int row = list->indexOfTopLevelItem(selected);
    if (row < 0 || row >= kClipSlots) return;

    SharedState& sh = ctx.state.shared;
    MainState& st = ctx.state.main;
    st.current_index = static_cast<qint16>(row);
    setEnabledKeepingFocus(list, false);

    // A capture belongs to the clip it started on.
    endCapture(ctx);
    MoviePlayer* player = ctx.view.MoviePlayer1;
    const QString path = sh.clip_paths[row];
    const QString fileName = sh.clip_files[row];
    const QString shownPath = joinPath(sh.clip_folder, fileName);
    player->setFileName(path);
    giveLoadedRowCameras(ctx, row);
    pumpEvents(1);

    if (showLoadedClip(ctx, path, fileName, shownPath)) {
        st.speed_step = SpeedNormal;
        // The control plays at the speed the step says.
        player->setRate(1);
    }
    queueNextClip(ctx);
    setEnabledKeepingFocus(list, true);
}

}  // namespace tolvin
