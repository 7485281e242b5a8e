/*
 * Builds the export dialog from an ExportSetup and runs the chosen export on a WorkRunner. The
 * start and end are shown in UTC date-time edits as offsets from m_base, while m_from and m_to
 * keep exact seconds and change only when the user edits a field. The kind buttons decide which
 * options are enabled and which extension the proposed name gets. startExport checks the input,
 * makes the default folder if needed, builds an ExportRequest and hands it to
 * exportStretchWithTrack. finished either emits exported and accepts or shows the reason, and
 * reject cancels a running export before it closes.
 */
#include "export_dialog.h"

#include "export_work.h"
#include "output_file.h"
#include "track_beside.h"
#include "work_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace tolvin {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A clip time in whole milliseconds, rounded up: a frame's start time shown
// this way still lies in that frame, so a mark shows the frame it was set on.
qint64 shownMs(double seconds) { return qint64(std::ceil(std::min(seconds, 1e9) * 1000 - 1e-6)); }

}  // namespace

ExportDialog::ExportDialog(const ExportSetup& setup, QWidget* parent)
    : QDialog(parent),
      m_setup(setup),
      m_from(setup.from),
      m_to(setup.to)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("匯出片段"));
    // The parsed fields are taken as UTC so that adding milliseconds and msecsTo never cross a
    // local clock change.
    m_base = QDateTime::fromString(setup.recordingStart, kTimeFormat);
    const bool known = m_base.isValid();
    if (known)
        m_base = QDateTime(m_base.date(), m_base.time(), QTimeZone::utc());
    else
        m_base = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());  // clip time as a clock
    const QString shown = (known ? kTimeFormat : QStringLiteral("HH:mm:ss")) + QStringLiteral(".zzz");

    auto makeEdit = [&](double seconds) {
        auto* edit = new QDateTimeEdit(this);
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(shown);
        // Both ends are rounded up by shownMs: 1.0333 s shows as 00:00:01.034, and 2.5 s stays
        // 2.500 because the 1e-6 is taken off before ceil.
        edit->setDateTimeRange(m_base, m_base.addMSecs(shownMs(setup.duration)));
        edit->setDateTime(m_base.addMSecs(shownMs(seconds)));
        // The edit is connected after its first setDateTime, so the initial value does not reach
        // timesEdited and m_from and m_to keep the exact marks.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &ExportDialog::timesEdited);
        return edit;
    };
    m_start = makeEdit(m_from);
    m_end = makeEdit(m_to);
    m_start->setObjectName(QStringLiteral("start"));
    m_end->setObjectName(QStringLiteral("end"));

    m_burn = new QRadioButton(QStringLiteral("加上時間"), this);
    m_copy = new QRadioButton(QStringLiteral("原始畫質"), this);
    m_burn->setToolTip(QStringLiteral("重新編碼為 H.264（MP4），畫面角落加上錄影日期與時間（影片有 GPS 時另加車速）"));
    m_copy->setToolTip(QStringLiteral("不重新編碼，複製影片原本的資料（AVI 或 MKV），從片段前最近的關鍵畫面開始；"
                                      "AVI 保留片段中的 GPS 與 G-sensor 資料"));
    (setup.burnTime ? m_burn : m_copy)->setChecked(true);
    // Only m_burn is connected: the two radio buttons share a parent and exclude each other, so
    // any change of kind toggles m_burn.
    connect(m_burn, &QRadioButton::toggled, this, &ExportDialog::kindChanged);

    m_path = new QLineEdit(proposedPath(), this);
    m_path->setObjectName(QStringLiteral("output"));
    // Only textEdited, which fires on typing, counts as the user's choice; the setText calls in
    // kindChanged leave the path following the kind.
    connect(m_path, &QLineEdit::textEdited, this, [this] { m_pathEdited = true; });
    m_browse = new QPushButton(QStringLiteral("瀏覽…"), this);
    connect(m_browse, &QPushButton::clicked, this, &ExportDialog::browse);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(m_burn);
    kindRow->addWidget(m_copy);
    kindRow->addStretch(1);

    m_masks = new QCheckBox(QStringLiteral("遮蔽"), this);
    m_masks->setObjectName(QStringLiteral("masks"));
    m_masks->setToolTip(QStringLiteral("把這個影片做好的遮蔽（車牌、人臉）以馬賽克或模糊蓋住每一格畫面"));
    m_maskKind = new QComboBox(this);
    m_maskKind->addItem(QStringLiteral("馬賽克"));
    m_maskKind->addItem(QStringLiteral("模糊"));
    m_maskKind->setToolTip(QStringLiteral("馬賽克遮得最完整；模糊只去掉細節，仍看得出大致的形狀"));
    m_maskStrength = new QSpinBox(this);
    m_maskStrength->setRange(kMinMaskStrength, kMaxMaskStrength);
    m_maskStrength->setValue(MaskLook().strength);
    m_maskStrength->setPrefix(QStringLiteral("強度 "));
    m_noSound = new QCheckBox(QStringLiteral("去除聲音"), this);
    m_noSound->setObjectName(QStringLiteral("noSound"));
    m_noSound->setToolTip(QStringLiteral("匯出的影片不含聲音"));
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(m_masks);
    maskRow->addWidget(m_maskKind);
    maskRow->addWidget(m_maskStrength);
    maskRow->addSpacing(12);
    maskRow->addWidget(m_noSound);
    maskRow->addStretch(1);
    // The masks checkbox uses kindChanged only to refresh the enabled controls; kindChanged
    // returns before touching the path for it.
    connect(m_masks, &QCheckBox::toggled, this, &ExportDialog::kindChanged);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("開始："), m_start);
    form->addRow(QStringLiteral("結束："), m_end);
    form->addRow(QStringLiteral("方式："), kindRow);
    form->addRow(QString(), maskRow);
    form->addRow(QStringLiteral("輸出檔："), pathRow);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->hide();
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->hide();
    m_go = new QPushButton(QStringLiteral("匯出"), this);
    m_go->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    connect(m_go, &QPushButton::clicked, this, [this] { startExport(); });
    connect(m_cancel, &QPushButton::clicked, this, &ExportDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_go);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
    resize(520, sizeHint().height());
    enableMaskControls();
}

ExportDialog::~ExportDialog() = default;  // the runner (a child) cancels and waits

bool ExportDialog::burnTime() const { return m_burn->isChecked(); }
QString ExportDialog::outputPath() const { return m_path->text().trimmed(); }
void ExportDialog::setOutputPath(const QString& path)
{
    m_path->setText(path);
    // A path set here counts as chosen, so a later change of kind only swaps a known extension.
    m_pathEdited = true;
}
void ExportDialog::setBurnTime(bool on) { (on ? m_burn : m_copy)->setChecked(true); }
bool ExportDialog::masksOn() const { return m_masks->isChecked(); }
void ExportDialog::setMasksOn(bool on) { m_masks->setChecked(on); }
bool ExportDialog::noSound() const { return m_noSound->isChecked(); }
void ExportDialog::setNoSound(bool on) { m_noSound->setChecked(on); }

void ExportDialog::enableMaskControls()
{
    // Masks and leaving the sound out belong to the re-encoded export.
    const bool burn = burnTime() && !isExporting();
    // "遮蔽" needs a masks file name; the mask kind and strength follow the checkbox, which keeps
    // its checked state while it is disabled.
    m_masks->setEnabled(burn && !m_setup.masksFile.isEmpty());
    m_maskKind->setEnabled(burn && m_masks->isChecked());
    m_maskStrength->setEnabled(burn && m_masks->isChecked());
    m_noSound->setEnabled(burn);
}

// m_runner is made at the first export, so isExporting() is false before then.
bool ExportDialog::isExporting() const { return m_runner && m_runner->isRunning(); }

QString ExportDialog::proposedPath() const
{
    // A name no file has yet: an export never replaces one.
    return firstFreeOutputPath(m_setup.folder, m_setup.baseName,
                               burnTime() ? QStringLiteral("mp4") : QStringLiteral("avi"));
}

void ExportDialog::timesEdited()
{
    // An edited time is a millisecond of the recording; an untouched one
    // keeps the exact mark it came from.
    auto secondsOf = [this](const QDateTimeEdit* edit) { return double(m_base.msecsTo(edit->dateTime())) / 1000.0; };
    if (sender() == m_start) m_from = std::min(secondsOf(m_start), m_setup.duration);
    if (sender() == m_end) m_to = std::min(secondsOf(m_end), m_setup.duration);
}

void ExportDialog::kindChanged()
{
    enableMaskControls();
    if (sender() == m_masks) return;
    // The proposed name follows the kind while the user has not chosen a file.
    if (!m_pathEdited) {
        m_path->setText(proposedPath());
        return;
    }
    // Else the extension follows the kind while the user has not picked another.
    const QString path = outputPath();
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const QString wanted = burnTime() ? QStringLiteral("mp4") : QStringLiteral("avi");
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mkv") || suffix == QLatin1String("avi") ||
        suffix.isEmpty())
        m_path->setText(QDir(info.path()).filePath(info.completeBaseName() + QLatin1Char('.') + wanted));
}

void ExportDialog::browse()
{
    const QString filter =
        burnTime() ? QStringLiteral("MP4 影片 (*.mp4)") : QStringLiteral("AVI 影片 (*.avi);;MKV 影片 (*.mkv)");
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("匯出到"), outputPath(), filter, nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) setOutputPath(chosen);
}

bool ExportDialog::startExport()
{
    if (isExporting()) return false;
    auto refuse = [this](const QString& why) {
        m_error = why;
        m_message->setText(why);
        m_message->show();
        return false;
    };
    // Only the order is checked, so equal start and end times pass.
    if (m_to < m_from) return refuse(QStringLiteral("開始時間必須在結束時間之前"));
    QString path = outputPath();
    if (path.isEmpty()) return refuse(QStringLiteral("請指定輸出檔"));
    const QFileInfo info(path);
    // The folder is made only when the path points into the default folder, that folder is missing
    // and a maker is given; the paths are compared after cleanPath. The folder that comes back may
    // differ, so the path is rebuilt with it and shown.
    if (QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(m_setup.folder) && !info.absoluteDir().exists() &&
        m_setup.makeFolder) {
        QString error;
        const std::optional<QString> folder = m_setup.makeFolder(&error);
        if (!folder) return refuse(QStringLiteral("無法建立資料夾：%1").arg(error));
        path = QDir(*folder).filePath(info.fileName());
        m_path->setText(path);
    }
    m_error.clear();
    m_message->hide();
    // The times come from m_from and m_to, not from the edits, so untouched fields export the
    // exact marks.
    ExportRequest request{m_setup.clip, m_from, m_to, burnTime(), path, m_setup.recordingStart};
    if (burnTime() && masksOn()) {
        // The setup gives only a name, so the masks file must exist at this moment.
        if (m_setup.masksFile.isEmpty() || !QFileInfo::exists(m_setup.masksFile))
            return refuse(QStringLiteral("這個影片還沒有遮蔽"));
        request.masks = m_setup.masksFile;
        // Index 1 is the second entry, "模糊"; any other index pixelates.
        request.maskLook.kind = m_maskKind->currentIndex() == 1 ? MaskLook::Kind::Blur : MaskLook::Kind::Pixelate;
        request.maskLook.strength = m_maskStrength->value();
    }
    // A "去除聲音" left checked from an earlier choice has no effect on a copy export.
    request.noSound = burnTime() && noSound();
    if (m_setup.kindChosen) m_setup.kindChosen(burnTime());
    // A single runner is reused across exports; as a child of the dialog it is cancelled and
    // awaited by the destructor.
    if (!m_runner) {
        m_runner = new WorkRunner(this);
        connect(m_runner, &WorkRunner::progress, m_progress, &QProgressBar::setValue);
        connect(m_runner, &WorkRunner::finished, this, &ExportDialog::finished);
    }
    setBusy(true);
    // The request is captured by value, so the worker uses its own copy and never reads the
    // widgets.
    m_runner->start([request](const WorkControl& control) { return exportStretchWithTrack(request, control); });
    return true;
}

void ExportDialog::finished(const WorkResult& result)
{
    setBusy(false);
    // exported is emitted while the dialog is still open; accept() then closes it.
    if (result.ok()) {
        emit exported(result);
        return accept();
    }
    // A cancel leaves m_error empty, because startExport cleared it.
    if (result.status == WorkResult::Status::Cancelled) {
        m_message->setText(QStringLiteral("已取消，沒有寫入任何檔案"));
        m_message->show();
        return;
    }
    m_error = result.error;
    m_message->setText(QStringLiteral("匯出失敗：%1").arg(result.error));
    m_message->show();
}

void ExportDialog::setBusy(bool busy)
{
    // The bar restarts at 0 on each change. All inputs except m_cancel are disabled while busy, so
    // cancelling stays possible.
    m_progress->setValue(0);
    m_progress->setVisible(busy);
    for (QWidget* w : std::initializer_list<QWidget*>{m_start, m_end, m_burn, m_copy, m_path, m_browse, m_go})
        w->setEnabled(!busy);
    if (busy) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_masks, m_maskKind, m_maskStrength, m_noSound})
            w->setEnabled(false);
    } else {
        enableMaskControls();
    }
}

void ExportDialog::reject()
{
    // The first cancel stops a running export; the next one closes.
    if (isExporting()) {
        // This runs for the cancel button and, as in any QDialog, for Escape. The dialog stays
        // open after cancelling; a reject once the runner has stopped closes it.
        m_runner->cancel();
        return;
    }
    QDialog::reject();
}

}  // namespace tolvin
