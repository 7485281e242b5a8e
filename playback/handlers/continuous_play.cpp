#include "continuous_play.h"

#include "camera_feeds.h"
#include "clip_loading.h"
#include "movie_player.h"
#include "notices.h"
#include "paths.h"
#include "position.h"
#include "selection_slider.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

namespace {

// The playlist row holding `path`: the one after current_index when it does
// (the usual case on a trip), else the first; -1 when none does.
int rowOf(const MainContext& ctx, const QString& path)
{
    const SharedState& sh = ctx.state.shared;
    const int rows = std::min(ctx.view.List3->topLevelItemCount(), kMaxClips);
    const int after = ctx.state.main.current_index + 1;
    if (after >= 0 && after < rows && sh.clip_paths[after] == path) return after;
    for (int row = 0; row < rows; ++row)
        if (sh.clip_paths[row] == path) return row;
    return -1;
}

// The clip to open ahead after row `after`: the row that follows it, when
// the switch is on, the loaded clip still is the row current_index names and
// `after` is that row or one the trip passes over after it.
QString clipAfter(const MainContext& ctx, int after)
{
    if (!ctx.continuousPlay) return {};
    const MoviePlayer* player = ctx.view.MoviePlayer1;
    if (player->FileName().isEmpty() || player->Duration() <= 0) return {};
    const int row = ctx.state.main.current_index;
    const int rows = std::min(ctx.view.List3->topLevelItemCount(), kMaxClips);
    if (row < 0 || row >= rows || after < row || after + 1 >= rows) return {};
    const SharedState& sh = ctx.state.shared;
    if (sh.clip_paths[row] != player->FileName()) return {};
    return sh.clip_paths[after + 1];
}

}  // namespace

void setContinuousPlay(MainContext& ctx, bool on)
{
    ctx.continuousPlay = on;
    queueNextClip(ctx);
}

void queueNextClip(MainContext& ctx)
{
    ctx.tripSkipped.clear();
    const QString next = clipAfter(ctx, ctx.state.main.current_index);
    ctx.view.MoviePlayer1->setNextFileName(next);
    if (!next.isEmpty()) giveNextRowCameras(ctx, ctx.state.main.current_index + 1);
}

void MoviePlayer1NextClipFailed(MainContext& ctx, const QString& path)
{
    // The row that failed: the first after the loaded one holding `path`.
    const SharedState& sh = ctx.state.shared;
    const int rows = std::min(ctx.view.List3->topLevelItemCount(), kMaxClips);
    int failed = -1;
    for (int row = std::max(0, ctx.state.main.current_index + 1); row < rows && failed < 0; ++row)
        if (sh.clip_paths[row] == path) failed = row;
    if (failed < 0 || !ctx.continuousPlay) return;
    ctx.tripSkipped << path;
    const QString next = clipAfter(ctx, failed);
    ctx.view.MoviePlayer1->setNextFileName(next);
    if (!next.isEmpty()) giveNextRowCameras(ctx, failed + 1);
}

void showSkippedClips(MainContext& ctx)
{
    if (ctx.tripSkipped.isEmpty()) return;
    showNotice(ctx, clipsSkipped(ctx.tripSkipped));
    ctx.tripSkipped.clear();
}

void MoviePlayer1ClipAdvanced(MainContext& ctx)
{
    // A capture belongs to the clip it started on; the trip goes on at X1.
    endCapture(ctx);
    const QString path = ctx.view.MoviePlayer1->FileName();
    const int row = rowOf(ctx, path);
    ctx.view.SLIDER1->setValue(0);
    ctx.view.SLIDER1->setSelLength(0);
    if (row >= 0) {
        ctx.state.main.current_index = static_cast<qint16>(row);
        QTreeWidget* list = ctx.view.List3;
        if (QTreeWidgetItem* item = list->topLevelItem(row)) {
            list->setCurrentItem(item);
            list->scrollToItem(item);
        }
        const SharedState& sh = ctx.state.shared;
        showLoadedClip(ctx, path, sh.clip_files[row], joinPath(sh.clip_folder, sh.clip_files[row]));
    } else {
        // No row holds it any more (another folder was listed meanwhile):
        // the names still follow the clip playing, read from its file.
        ctx.view.List3->clearSelection();
        showLoadedClip(ctx, path, QFileInfo(path).fileName(), QDir::toNativeSeparators(path));
    }
    // The clips passed over to get here are named in place of the path.
    showSkippedClips(ctx);
    queueNextClip(ctx);
}

}  // namespace tolvin
