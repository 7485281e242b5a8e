/*
 * Works out, in the background, which cameras belong to each playlist row of a multi-camera folder
 * by comparing their recording starts, so the window never waits. Any change to the list's rows
 * arms a short single-shot refresh. The refresh checks each row whose camera files' facts are
 * already known. It asks the thumbnail service for the missing ones and records each missing path
 * against the rows that need it in m_waiting. factsArrived removes those entries and checks the
 * rows again, while a repeating retry asks again for whatever still waits. Once nothing waits and
 * no refresh is pending, tellUnpaired gathers every row's unpaired partners into one notice.
 */
#include "camera_check.h"

#include "camera_rows.h"
#include "thumbnail_service.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

namespace {

constexpr int kRefreshDelayMs = 100;
constexpr int kRetryMs = 2000;

}  // namespace

// One path names its file in the text; several give only their count. The detail always lists
// every path, one per line.
Notice partnersUnpaired(const QStringList& paths)
{
    const QString why = QStringLiteral("錄影開始時間與主攝影機相差超過 3 秒，未配對");
    Notice notice;
    notice.aboutFolder = true;
    if (paths.size() == 1)
        notice.text = QFileInfo(paths.constFirst()).fileName() + QStringLiteral("：") + why;
    else
        notice.text = QStringLiteral("%1 個攝影機檔的").arg(paths.size()) + why;
    notice.detail = why + QStringLiteral("：\n") + paths.join(QLatin1Char('\n'));
    return notice;
}

// The list widget is the parent, so the check is destroyed along with the playlist.
CameraCheck::CameraCheck(MainContext& ctx, ThumbnailService* thumbnails)
    : QObject(ctx.view.List3),
      m_ctx(ctx),
      m_thumbnails(thumbnails)
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshDelayMs);
    connect(&m_refresh, &QTimer::timeout, this, &CameraCheck::refresh);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &CameraCheck::askAgain);
    QAbstractItemModel* rows = ctx.view.List3->model();
    // While a scan adds rows, the check takes them in now and then.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, changed, this, [this] {
            // The timer starts only when idle, so a burst of inserts during a scan does not keep
            // pushing the refresh back; it runs 100 ms after the first change of the burst.
            if (!m_refresh.isActive()) m_refresh.start();
        });
    // A reset forgets pending waits and the last notice, so a newly listed folder is told about
    // its unpaired partners even when the list matches the old one.
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        m_waiting.clear();
        m_told.clear();
        m_refresh.start();
    });
    // Without a service no facts ever arrive, and refresh skips every row.
    if (thumbnails) connect(thumbnails, &ThumbnailService::factsReady, this, &CameraCheck::factsArrived);
}

// m_waiting is rebuilt from scratch here, so paths of rows that have gone do not linger.
void CameraCheck::refresh()
{
    m_waiting.clear();
    QTreeWidget* list = m_ctx.view.List3;
    const int rows = std::min(list->topLevelItemCount(), kMaxClips);
    QStringList ask;
    for (int row = 0; row < rows; ++row) {
        const auto record = rowCameraRecord(list->topLevelItem(row));
        // Rows without a record (one-camera folders) and rows already checked need nothing.
        if (!record || record->checked || !m_thumbnails) continue;
        if (checkRow(row)) continue;
        for (const CameraFile& file : record->moment.cameras) {
            if (m_thumbnails->knownFacts(file.path)) continue;
            // A path shared by several rows is asked for once, but it is recorded once per row
            // that needs it.
            if (m_waiting.find(file.path) == m_waiting.end()) ask << file.path;
            m_waiting.emplace(file.path, row);
        }
    }
    if (!ask.isEmpty()) m_thumbnails->requestListedFacts(ask);
    // The retry is started only when idle, so a refresh does not reset its 2 s period.
    if (m_waiting.empty()) {
        m_retry.stop();
        tellUnpaired();
    } else if (!m_retry.isActive()) {
        m_retry.start();
    }
}

void CameraCheck::askAgain()
{
    if (m_waiting.empty() || !m_thumbnails) {
        m_retry.stop();
        return;
    }
    QStringList ask;
    // upper_bound skips the remaining entries of the same key, so each path is asked for once even
    // when several rows wait on it.
    for (auto it = m_waiting.begin(); it != m_waiting.end(); it = m_waiting.upper_bound(it->first)) ask << it->first;
    m_thumbnails->requestListedFacts(ask);
}

// Handles two separate things: the main file's stream count, and the rows waiting on this path.
void CameraCheck::factsArrived(const QString& path, const ClipFacts& facts)
{
    QTreeWidget* list = m_ctx.view.List3;
    const int rows = std::min(list->topLevelItemCount(), kMaxClips);
    // A main file found to hold several cameras.
    if (facts.videoStreams.size() > 1) {
        for (int row = 0; row < rows; ++row) {
            // Only rows whose own clip is this file take its streams.
            if (m_ctx.state.shared.clip_paths[size_t(row)] != path) continue;
            QTreeWidgetItem* item = list->topLevelItem(row);
            // A row of a one-camera folder has no record yet; it gets one with its file as a lone
            // F camera at stream -1.
            RowCameras record = rowCameraRecord(item).value_or(
                cameraRecordFor(Moment{QString(), {CameraFile{QLatin1Char('F'), item->text(2), path, -1}}}));
            // Marking it checked keeps tellUnpaired from waiting forever on a row that has no
            // partners.
            if (record.moment.cameras.size() == 1) record.checked = true;  // nothing to pair
            // Unchanged streams skip the store and the signal, since the same facts may arrive
            // more than once.
            if (record.mainStreams == facts.videoStreams) continue;
            record.mainStreams = facts.videoStreams;
            setRowCameraRecord(item, record);
            emit rowCamerasChanged(row);
        }
    }
    const auto [first, last] = m_waiting.equal_range(path);
    if (first == last) return;
    std::vector<int> waiting;
    for (auto it = first; it != last; ++it) waiting.push_back(it->second);
    // The rows are copied out first, so this path's entries are gone even for rows that still wait
    // on another file.
    m_waiting.erase(first, last);
    for (int row : waiting) checkRow(row);  // false: another of its files is still to come
    if (m_waiting.empty()) {
        m_retry.stop();
        tellUnpaired();
    }
}

// Returns true when the row is checked, either before or now. Returns false when it has no record,
// when there is no service, or when any of its cameras' facts are still unknown.
bool CameraCheck::checkRow(int row)
{
    QTreeWidgetItem* item = m_ctx.view.List3->topLevelItem(row);
    auto record = rowCameraRecord(item);
    if (!record || !m_thumbnails) return false;
    if (record->checked) return true;
    std::vector<std::optional<qint64>> starts;
    for (const CameraFile& file : record->moment.cameras) {
        const auto facts = m_thumbnails->knownFacts(file.path);
        if (!facts) return false;
        // The starts follow the moment's camera order, one per camera, and are empty where the
        // length or time is unknown; pairByStart relies on that alignment.
        starts.push_back(recordingStartMs(facts->modified, facts->seconds));
    }
    const PairedMoment paired = pairByStart(record->moment, starts);
    record->paired = paired.cameras;
    record->unpaired = paired.unpaired;
    record->checked = true;
    setRowCameraRecord(item, *record);
    emit rowCamerasChanged(row);
    return true;
}

void CameraCheck::tellUnpaired()
{
    if (m_refresh.isActive()) return;  // rows are still coming
    QTreeWidget* list = m_ctx.view.List3;
    const int rows = std::min(list->topLevelItemCount(), kMaxClips);
    QStringList unpaired;
    for (int row = 0; row < rows; ++row)
        if (const auto record = rowCameraRecord(list->topLevelItem(row))) {
            // Any row not yet checked holds the notice back entirely.
            if (!record->checked) return;
            for (const CameraFile& file : record->unpaired) unpaired << file.path;
        }
    // The same list as last time is not shown again. m_told is left as it was when nothing is
    // unpaired.
    if (unpaired.isEmpty() || unpaired == m_told) return;
    m_told = unpaired;
    showNotice(m_ctx, partnersUnpaired(unpaired));
}

}  // namespace tolvin
