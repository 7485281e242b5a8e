/*
 * Keeps start and end marks for the player's loaded clip and turns them into an export dialog or a
 * repaired copy. Each mark is stored with the path of the clip it was set in, so a mark from
 * another clip reads as absent. openExportDialog fills an ExportSetup from the marks, the export
 * folder and the remembered kind, and keeps one dialog at a time through a QPointer.
 * saveRepairedCopy picks a target, opens a progress dialog and runs repairClip on a WorkRunner
 * owned by that dialog. Both report success with a notice that carries the hashes and side files
 * from writtenDetail.
 */
#include "evidence_actions.h"

#include "clip_rules.h"
#include "export_dialog.h"
#include "export_work.h"
#include "mask_store.h"
#include "movie_player.h"
#include "notices.h"
#include "output_file.h"
#include "save_folders.h"
#include "user_settings.h"
#include "work_runner.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>

namespace tolvin {

namespace {

const QString kTitle = QStringLiteral("TOLVIN");
const QString kKindKey = QStringLiteral("export/burnTime");  // the kind of export last chosen

// What the notice after an export or repair tells beside the file's path.
QString writtenDetail(const WorkResult& result)
{
    // The note comes first, and only when it is set; the digest-file line is always there, the
    // track line only when a track file was written.
    QStringList lines;
    if (!result.note.isEmpty()) lines << QStringLiteral("注意：%1").arg(result.note);
    lines << QStringLiteral("原始影片 SHA-256：%1").arg(result.sourceSha256)
          << QStringLiteral("輸出檔 SHA-256：%1").arg(result.outputSha256)
          << QStringLiteral("校驗檔：%1").arg(QDir::toNativeSeparators(result.digestFile));
    if (!result.trackFile.isEmpty())
        lines << QStringLiteral("GPS 軌跡檔：%1").arg(QDir::toNativeSeparators(result.trackFile));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

EvidenceActions::EvidenceActions(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    MoviePlayer* player = ctx.view.MoviePlayer1;
    player->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is rebuilt on every request and deleted when it closes, so its enabled items match
    // hasClip() and canRepair() at the moment of the click.
    connect(player, &QWidget::customContextMenuRequested, this, [this, player](const QPoint& at) {
        QMenu* menu = makeContextMenu(player);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(player->mapToGlobal(at));
    });
}

bool EvidenceActions::hasClip() const
{
    const MoviePlayer* player = m_ctx.view.MoviePlayer1;
    // A clip counts as loaded only with both a positive duration and a file name; a name with zero
    // duration offers nothing.
    return player->Duration() > 0 && !player->FileName().isEmpty();
}

QString EvidenceActions::clipPath() const { return m_ctx.view.MoviePlayer1->FileName(); }

void EvidenceActions::markIn()
{
    if (!hasClip()) return;
    if (m_markClip != clipPath()) m_out.reset();
    m_markClip = clipPath();
    m_in = m_ctx.view.MoviePlayer1->CurrentPosition();
}

void EvidenceActions::markOut()
{
    if (!hasClip()) return;
    if (m_markClip != clipPath()) m_in.reset();
    m_markClip = clipPath();
    m_out = m_ctx.view.MoviePlayer1->CurrentPosition();
}

std::optional<double> EvidenceActions::inMark() const
{
    // Marks of an earlier clip stay stored but read as nullopt while another clip is loaded; they
    // read again once that clip is back and no mark was set meanwhile.
    return hasClip() && m_markClip == clipPath() ? m_in : std::nullopt;
}

std::optional<double> EvidenceActions::outMark() const
{
    return hasClip() && m_markClip == clipPath() ? m_out : std::nullopt;
}

QString EvidenceActions::outputBaseName(double seconds) const
{
    const SharedState& s = m_ctx.state.shared;
    // The shared clip_tag wins over a tag made from the file name; when recordingTimeName gives
    // nothing, the base name is the tag alone.
    const QString tag = !s.clip_tag.isEmpty() ? s.clip_tag : clipTag(QFileInfo(clipPath()).fileName());
    const std::optional<QString> time = recordingTimeName(s.clip_start, qint64(seconds));
    return time ? tag + QLatin1Char('_') + *time : tag;
}

void EvidenceActions::openExportDialog()
{
    if (!hasClip()) return;
    // While a dialog is open, a second request only raises it; the QPointer turns null once the
    // dialog deletes itself on close.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    const double duration = m_ctx.view.MoviePlayer1->Duration();
    ExportSetup setup;
    setup.clip = clipPath();
    setup.duration = duration;
    setup.recordingStart = m_ctx.state.shared.clip_start;
    setup.from = inMark().value_or(0);
    setup.to = outMark().value_or(duration);
    if (setup.to < setup.from) std::swap(setup.from, setup.to);
    setup.folder = exportFolderPath(m_ctx);
    // The base name uses the stretch's start, so the file is named after the recording time at
    // `from`.
    setup.baseName = outputBaseName(setup.from);
    setup.masksFile = masksFileFor(setup.clip);
    MainContext& ctx = m_ctx;
    setup.makeFolder = [&ctx](QString* error) { return makeExportFolder(ctx, error); };
    // The kind chosen last time, per user.
    if (const auto settings = openUserSettings(m_ctx.env)) setup.burnTime = settings->value(kKindKey, true).toBool();
    // The dialog calls this when an export starts, so the kind is remembered even if that export
    // then fails or is cancelled.
    setup.kindChosen = [&ctx](bool burnTime) {
        if (const auto settings = openUserSettings(ctx.env)) settings->setValue(kKindKey, burnTime);
    };
    m_dialog = new ExportDialog(setup, m_ctx.view.Main);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &ExportDialog::exported, this, [this](const WorkResult& result) {
        Notice notice = fileWritten(QStringLiteral("已匯出"), result.output, writtenDetail(result));
        // The track's name may differ from the export's (a taken name): said at once.
        if (!result.trackFile.isEmpty())
            notice.text += QStringLiteral("，GPS 軌跡 %1").arg(QFileInfo(result.trackFile).fileName());
        showNotice(m_ctx, notice);
    });
    m_dialog->open();
}

bool EvidenceActions::canRepair() const { return hasClip() && clipNeedsRepair(clipPath()); }

void EvidenceActions::saveRepairedCopy()
{
    // One repair at a time: m_repairProgress stays set until the progress dialog is deleted after
    // closing.
    if (!canRepair() || m_repairProgress) return;
    QString target = m_repairTarget;
    if (target.isEmpty()) {
        QString error;
        const std::optional<QString> folder = makeExportFolder(m_ctx, &error);
        // When the export folder cannot be made, the error is not shown and the clip's own folder
        // is proposed instead.
        const QString start = folder ? *folder : QFileInfo(clipPath()).absolutePath();
        const QString proposed =
            firstFreeOutputPath(start, outputBaseName(0) + QStringLiteral("_修復"), QStringLiteral("avi"));
        target = QFileDialog::getSaveFileName(m_ctx.view.Main, QStringLiteral("儲存修復檔"), proposed,
                                              QStringLiteral("AVI 影片 (*.avi)"), nullptr,
                                              QFileDialog::DontConfirmOverwrite);
        if (target.isEmpty()) return;
    }
    auto* progress =
        new QProgressDialog(QStringLiteral("正在儲存修復檔…"), QStringLiteral("取消"), 0, 100, m_ctx.view.Main);
    progress->setWindowTitle(QStringLiteral("儲存修復檔"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // With auto-close and auto-reset off, reaching 100 neither hides nor resets the dialog before
    // the finished handler closes it; a minimum duration of 0 shows it at once.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    // The runner is a child of the progress dialog, so it is deleted along with the dialog when
    // that dialog closes.
    auto* runner = new WorkRunner(progress);
    connect(runner, &WorkRunner::progress, progress, &QProgressDialog::setValue);
    connect(progress, &QProgressDialog::canceled, runner, &WorkRunner::cancel);
    connect(runner, &WorkRunner::finished, this, [this, progress](const WorkResult& result) {
        progress->close();
        if (result.ok())
            showNotice(m_ctx, fileWritten(QStringLiteral("已儲存修復檔"), result.output, writtenDetail(result)));
        // A notice follows only an ok result and a message only a Failed one; any other status,
        // such as Cancelled, ends without a report.
        if (result.status != WorkResult::Status::Failed) return;
        if (m_ctx.env.showMessage)
            m_ctx.env.showMessage(
                Message{kTitle, QStringLiteral("無法儲存修復檔：%1").arg(result.error), MessageIcon::None});
    });
    m_repairProgress = progress;
    progress->open();
    // The path and target are copied into the job, so the worker thread never touches the player.
    const QString clip = clipPath();
    runner->start([clip, target](const WorkControl& control) { return repairClip(clip, target, control); });
}

QMenu* EvidenceActions::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* exportAction = menu->addAction(QStringLiteral("匯出片段…"), this, &EvidenceActions::openExportDialog);
    exportAction->setShortcut(QKeySequence(Qt::Key_E));
    exportAction->setEnabled(hasClip());
    QAction* repair = menu->addAction(QStringLiteral("儲存修復檔…"), this, &EvidenceActions::saveRepairedCopy);
    repair->setEnabled(canRepair());
    if (!m_moreActions.isEmpty()) menu->addSeparator();
    for (QAction* action : std::as_const(m_moreActions))
        if (action) menu->addAction(action);
    return menu;
}

// Actions are held through QPointer and not owned; an action deleted later is skipped when a menu
// is built.
void EvidenceActions::addMenuAction(QAction* action) { m_moreActions << action; }

}  // namespace tolvin
