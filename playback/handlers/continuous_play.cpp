#include "continuous_play.h"

#include "clip_loading.h"
#include "movie_player.h"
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

// The clip to open ahead: the row after the loaded clip's, when the switch
// is on and the loaded clip still is the row current_index names.
QString nextClipPath(const MainContext& ctx)
{
    if (!ctx.continuousPlay) return {};
    const MoviePlayer* player = ctx.view.MoviePlayer1;
    if (player->FileName().isEmpty() || player->Duration() <= 0) return {};
    const int row = ctx.state.main.current_index;
    const int rows = std::min(ctx.view.List3->topLevelItemCount(), kMaxClips);
    if (row < 0 || row + 1 >= rows) return {};
    const SharedState& sh = ctx.state.shared;
    if (sh.clip_paths[row] != player->FileName()) return {};
    return sh.clip_paths[row + 1];
}

}  // namespace

void setContinuousPlay(MainContext& ctx, bool on)
{
    ctx.continuousPlay = on;
    queueNextClip(ctx);
}

void queueNextClip(MainContext& ctx) { ctx.view.MoviePlayer1->setNextFileName(nextClipPath(ctx)); }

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
    queueNextClip(ctx);
}

}  // namespace tolvin
