/*
 * Stores each row's RowCameras inside its tree item as a QVariant, in the name column under a
 * private role. rowCameras reads that record back, applying any probed streams each time. When a
 * row has no record, it falls back to the row's clip path as a lone F camera.
 */
#include "camera_rows.h"

#include <QTreeWidget>

namespace tolvin {

namespace {

// Where a row keeps its record: the data of its name column.
constexpr int kColumn = 2;
constexpr int kRole = Qt::UserRole + 1;

}  // namespace

std::optional<RowCameras> rowCameraRecord(const QTreeWidgetItem* item)
{
    if (!item) return std::nullopt;
    const QVariant data = item->data(kColumn, kRole);
    // Items that were never given a record hold no such data and yield empty.
    if (!data.canConvert<RowCameras>()) return std::nullopt;
    return data.value<RowCameras>();
}

void setRowCameraRecord(QTreeWidgetItem* item, const RowCameras& record)
{
    if (item) item->setData(kColumn, kRole, QVariant::fromValue(record));
}

RowCameras cameraRecordFor(const Moment& moment)
{
    RowCameras record;
    record.moment = moment;
    // Before the start check, every camera is paired at offset 0.
    for (const CameraFile& file : moment.cameras) record.paired.push_back({file.letter, file.path, file.stream, 0});
    return record;
}

std::vector<Camera> rowCameras(const MainContext& ctx, int row)
{
    const QTreeWidget* list = ctx.view.List3;
    // Rows beyond kMaxClips have no entry in the shared clip paths and give nothing.
    if (!list || row < 0 || row >= list->topLevelItemCount() || row >= kMaxClips) return {};
    if (const auto record = rowCameraRecord(list->topLevelItem(row)))
        return withStreams(record->paired, record->mainStreams);
    return {Camera{QLatin1Char('F'), ctx.state.shared.clip_paths[size_t(row)], -1, 0}};
}

}  // namespace tolvin
