/*
 * Builds the camera feeds for a playlist row and hands them to the video control, either for the
 * loaded row or queued for the next one. Both paths go through cameraFeedsOf, with a correction
 * looked up per listed folder and camera letter. A nudge changes the stored correction for the
 * loaded row, then rebuilds and hands over that row's feeds.
 */
#include "camera_feeds.h"

#include "camera_offsets.h"
#include "camera_rows.h"
#include "movie_player.h"

namespace tolvin {

namespace {

// The returned function captures the offsets and the folder, so each later call looks up the
// correction for that folder.
std::function<double(QChar)> folderCorrection(const MainContext& ctx)
{
    return [offsets = CameraOffsets(ctx.env), folder = ctx.state.shared.clip_folder](QChar letter) {
        return offsets.offset(folder, letter);
    };
}

bool isLoadedRow(const MainContext& ctx, int row)
{
    // A row counts as loaded only when it is current_index and the control holds that row's path;
    // an empty file name means nothing is loaded.
    if (row < 0 || row >= kMaxClips || row != ctx.state.main.current_index) return false;
    const MoviePlayer* player = ctx.view.MoviePlayer1;
    return !player->FileName().isEmpty() && player->FileName() == ctx.state.shared.clip_paths[size_t(row)];
}

}  // namespace

CameraFeeds cameraFeedsOf(const std::vector<Camera>& cameras, const std::function<double(QChar)>& correction)
{
    CameraFeeds feeds;
    if (cameras.size() < 2) return feeds;
    // Starts at 1 because the first camera is the main clip itself. For example, with cameras A, B
    // and C, where B has offsetSeconds 2.5 and correction 0.1, the feeds are B at 2.6 and C.
    for (size_t i = 1; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        feeds.append(CameraFeed{c.letter, c.path, c.stream, c.offsetSeconds + correction(c.letter)});
    }
    return feeds;
}

void giveLoadedRowCameras(MainContext& ctx, int row)
{
    if (!isLoadedRow(ctx, row)) return;
    const CameraFeeds feeds = cameraFeedsOf(rowCameras(ctx, row), folderCorrection(ctx));
    if (!feeds.isEmpty()) ctx.view.MoviePlayer1->setCameras(feeds);
}

void giveNextRowCameras(MainContext& ctx, int row)
{
    // Unlike the loaded path, this does not check the row; the caller must pass a valid one.
    const CameraFeeds feeds = cameraFeedsOf(rowCameras(ctx, row), folderCorrection(ctx));
    if (!feeds.isEmpty()) ctx.view.MoviePlayer1->setNextCameras(feeds);
}

std::optional<std::pair<QChar, double>> nudgeCameraOffset(MainContext& ctx, int steps)
{
    const int row = ctx.state.main.current_index;
    if (!isLoadedRow(ctx, row)) return std::nullopt;
    const std::vector<Camera> cameras = rowCameras(ctx, row);
    if (cameras.size() < 2) return std::nullopt;
    const QChar letter = cameras[1].letter;
    // Stores the new correction and returns it. The feeds are then rebuilt from a fresh lookup, so
    // the control gets the nudged value.
    const double offset = CameraOffsets(ctx.env).nudge(ctx.state.shared.clip_folder, letter, steps);
    giveLoadedRowCameras(ctx, row);
    return std::make_pair(letter, offset);
}

}  // namespace tolvin
