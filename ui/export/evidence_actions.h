#pragma once
// Evidence from the loaded clip: the marks set with the keys I and O, the
// "匯出片段…" dialog (the key E) and "儲存修復檔…" for a clip cut short, both
// offered in a context menu on the video (where the window may add further
// actions, after a separator). Output goes by default to the
// EXPORT folder beside the snapshot folder, made only when something is
// exported; the clip itself is never written.
//
// Threads: GUI thread only. Owned by the main window.

#include "export_dialog.h"
#include "main_view.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <optional>

class QAction;
class QMenu;

namespace tolvin {

class EvidenceActions : public QObject {
    Q_OBJECT
public:
    explicit EvidenceActions(MainContext& ctx);

    // With a clip loaded: the shown frame's time becomes the start (I) or
    // end (O) mark. Marks belong to the clip they were set in.
    void markIn();
    void markOut();
    std::optional<double> inMark() const;
    std::optional<double> outMark() const;

    // Opens the export dialog for the loaded clip (nothing without one): the
    // stretch between the marks, else the whole clip.
    void openExportDialog();
    // Asks where to save, then writes a repaired copy of the loaded clip with
    // a progress window; only for a clip that needs repair.
    void saveRepairedCopy();
    bool canRepair() const;

    // The context menu the video shows at this moment (for the caller to exec).
    QMenu* makeContextMenu(QWidget* parent);
    // Adds `action` (not owned) to the end of the video's menu; the added
    // actions follow a separator.
    void addMenuAction(QAction* action);
    ExportDialog* exportDialog() const { return m_dialog; }
    QProgressDialog* repairProgress() const { return m_repairProgress; }

    // The file the repair writes when `chosen` is not empty instead of asking;
    // for tests (empty: ask with a file dialog).
    void setRepairTarget(const QString& chosen) { m_repairTarget = chosen; }

private:
    bool hasClip() const;
    QString clipPath() const;
    QString outputBaseName(double seconds) const;

    MainContext& m_ctx;
    QString m_markClip;
    std::optional<double> m_in;
    std::optional<double> m_out;
    QPointer<ExportDialog> m_dialog;
    QPointer<QProgressDialog> m_repairProgress;
    QString m_repairTarget;
    QList<QPointer<QAction>> m_moreActions;
};

}  // namespace tolvin
