#include "clip_scan.h"

#include "camera_listing.h"
#include "camera_rows.h"
#include "clip_rules.h"
#include "events.h"
#include "notices.h"
#include "paths.h"

#include <QEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

namespace {

// Number of the most recently started scan; an older scan that finds a newer
// number after letting events run stops.
quint64 g_latestScan = 0;

// Draws selected rows unselected while hiding is on and the view lacks the focus.
class HideSelectionDelegate : public QStyledItemDelegate {
public:
    explicit HideSelectionDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view)
    {
        view->installEventFilter(this);
    }
    bool hiding = false;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (hiding && !m_view->hasFocus()) option->state &= ~QStyle::State_Selected;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only watches the view's focus; the view is no editor of this delegate,
        // so its events never go to the editor handling of the base class.
        if (watched == m_view) {
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) m_view->viewport()->update();
            return false;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    QAbstractItemView* m_view;
};

}  // namespace

void ScanClips(MainContext& ctx, const QString& folder, const QStringList& entries)
{
    // Every scan, even one that adds nothing, ends an older one: the rows it
    // would still add belong to a folder no longer shown.
    const quint64 scan = ++g_latestScan;
    // What was said of the folder listed before no longer holds.
    endFolderNotice(ctx);
    SharedState& sh = ctx.state.shared;
    if (sh.previous_dialog != NoDialog) return;
    QTreeWidget* list = ctx.view.List3;
    list->clear();
    if (entries.isEmpty()) return;

    const qsizetype examined = std::min<qsizetype>(entries.size(), kMaxClips);
    // One row per moment: for a folder of one camera, one per clip name.
    const CameraListing listing = listCameraSets(folder, entries, kMaxClips);
    int k = 0;
    // Rows appear while the scan runs and events run after every clip, but the
    // list repaints at most every 40 ms: a paint per row would cost far more
    // than the scan itself.
    QElapsedTimer sincePaint;
    sincePaint.start();
    list->setUpdatesEnabled(false);
    for (const Moment& moment : listing.moments) {
        const CameraFile& main = moment.cameras.front();
        const QString& name = main.name;
        const QString& path = main.path;
        // One look at the file; a file gone since the listing is kept as "N", "00.00".
        const QFileInfo info(path);
        const bool present = info.exists();
        const bool readOnly = present && !(info.permissions() & QFileDevice::WriteOwner);
        const QString date = dateText(present ? info.lastModified() : QDateTime());

        sh.clip_files[k] = name;
        auto* row = new QTreeWidgetItem(QStringList{readOnly ? QStringLiteral("E") : QStringLiteral("N"), date, name});
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setTextAlignment(2, Qt::AlignCenter);
        if (readOnly) row->setForeground(0, QColor(255, 0, 0));
        if (listing.multiCamera) setRowCameraRecord(row, cameraRecordFor(moment));
        list->addTopLevelItem(row);
        sh.clip_paths[k] = path;
        sh.clip_tag = clipTag(name);
        sh.clip_folder = folder;
        ++k;

        const bool paint = sincePaint.hasExpired(40);
        if (paint) {
            list->setUpdatesEnabled(true);
            sincePaint.restart();
        }
        pumpEvents(1);
        if (g_latestScan != scan) return;  // a newer scan has taken the list over
        if (paint) list->setUpdatesEnabled(false);
    }
    list->setUpdatesEnabled(true);
    setHideSelection(list, true);
    if (entries.size() > examined) showNotice(ctx, filesNotExamined(folder, entries.size() - examined));
}

void setHideSelection(QAbstractItemView* list, bool on)
{
    auto* delegate = dynamic_cast<HideSelectionDelegate*>(list->itemDelegate());
    if (!delegate) {
        if (!on) return;  // not hiding is the view's own behaviour
        delegate = new HideSelectionDelegate(list);
        list->setItemDelegate(delegate);
    }
    delegate->hiding = on;
    list->viewport()->update();
}

bool hideSelection(const QAbstractItemView* list)
{
    const auto* delegate = dynamic_cast<const HideSelectionDelegate*>(list->itemDelegate());
    return delegate && delegate->hiding;
}

}  // namespace tolvin
