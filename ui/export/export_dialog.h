#pragma once
// The "匯出片段" dialog: the stretch's start and end as recording times to
// the millisecond (so a mark shows the frame it is on), the output file (a
// free name is proposed), and the kind of export ("加上時間" or "原始畫質").
// With "加上時間", "遮蔽" hides the clip's masks (its file in the user's data
// folder, mask_store.h) pixelated or blurred at a chosen strength, and
// "去除聲音" leaves the sound out.
// 匯出 runs the export library on a worker thread (and writes the stretch's
// GPS track beside the file, track_beside.h) with a progress bar and a
// cancel button; the window stays responsive. A failure says why and leaves
// the dialog open; success emits exported() and closes it (accepted).
//
// Threads: GUI thread only.

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace tolvin {

class WorkRunner;
struct WorkResult;

struct ExportSetup {
    QString clip;
    double duration = 0;  // seconds, > 0
    QString recordingStart;  // "yyyy-MM-dd HH:mm:ss" of clip time 0; empty: not known
    double from = 0;  // the stretch offered, in clip seconds
    double to = 0;
    QString folder;  // the default output folder (it may not exist yet)
    QString baseName;  // the default file name without extension
    bool burnTime = true;  // the kind offered first
    QString masksFile;  // the clip's masks file (it may not exist); empty: no masks offered
    // Called with the kind when an export starts (to remember it); may be empty.
    std::function<void(bool)> kindChosen;
    // Creates `folder` when the output goes there and it is missing; returns
    // the folder to use or nothing with an error text.
    std::function<std::optional<QString>(QString*)> makeFolder;
};

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    ExportDialog(const ExportSetup& setup, QWidget* parent = nullptr);
    ~ExportDialog() override;

    // The stretch as the dialog now holds it, in clip seconds.
    double from() const { return m_from; }
    double to() const { return m_to; }
    bool burnTime() const;
    QString outputPath() const;
    void setOutputPath(const QString& path);
    void setBurnTime(bool on);
    // "遮蔽" and "去除聲音" (both only with "加上時間").
    bool masksOn() const;
    void setMasksOn(bool on);
    bool noSound() const;
    void setNoSound(bool on);

    // Starts the export as the 匯出 button does; false (with the reason shown
    // in the dialog) when it cannot start.
    bool startExport();
    bool isExporting() const;
    // The last failure's text; empty after none.
    QString lastError() const { return m_error; }

    void reject() override;  // cancels a running export first

signals:
    // The export finished and wrote its file (result.ok()), just before the
    // dialog closes.
    void exported(const tolvin::WorkResult& result);

private:
    void timesEdited();
    void kindChanged();
    void enableMaskControls();
    void browse();
    void finished(const WorkResult& result);
    QString proposedPath() const;
    void setBusy(bool busy);

    ExportSetup m_setup;
    QDateTime m_base;  // the recording time of clip time 0 (a plain clock when unknown)
    bool m_pathEdited = false;  // the user typed or browsed an output file
    double m_from = 0;
    double m_to = 0;
    QString m_error;
    QDateTimeEdit* m_start = nullptr;
    QDateTimeEdit* m_end = nullptr;
    QLineEdit* m_path = nullptr;
    QRadioButton* m_burn = nullptr;
    QRadioButton* m_copy = nullptr;
    QCheckBox* m_masks = nullptr;
    QComboBox* m_maskKind = nullptr;
    QSpinBox* m_maskStrength = nullptr;
    QCheckBox* m_noSound = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_go = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_browse = nullptr;
    WorkRunner* m_runner = nullptr;
};

}  // namespace tolvin
