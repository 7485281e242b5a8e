#pragma once
// The masks window beside the video while the masks mode is on: how to draw
// and correct a box, the loaded clip's masks (each removable), the frames
// where a mask was unsure (a double-click goes there), the tracking under
// way with its progress and "取消", and the proposals button. It only shows
// and asks; MaskController acts.
//
// Threads: GUI thread only.

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tolvin {

class MaskPanel : public QWidget {
    Q_OBJECT
public:
    struct Row {
        int id = 0;
        int64_t first = 0;  // frames
        int64_t last = 0;
        std::vector<int64_t> unsure;
    };

    explicit MaskPanel(QWidget* parent);

    void setRows(const std::vector<Row>& rows);
    void setSelected(int id);
    int selected() const;
    // A tracking under way: its text and percent; empty text: none.
    void setTracking(const QString& text, int percent);
    void setStatus(const QString& text);
    // Frames a mask covers before it first appears and after it ends.
    void setMargin(int frames);
    QString status() const;

    QListWidget* maskList() const { return m_masks; }
    QListWidget* unsureList() const { return m_unsure; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* proposeButton() const { return m_propose; }

signals:
    void removeAsked(int id);
    void selectedChanged(int id);
    void frameAsked(int64_t frame);
    void cancelAsked();
    void marginChanged(int frames);
    void proposeAsked();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillUnsure();

    std::vector<Row> m_rows;
    QListWidget* m_masks = nullptr;
    QListWidget* m_unsure = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_tracking = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_propose = nullptr;
    QLabel* m_status = nullptr;
    QSpinBox* m_margin = nullptr;
};

}  // namespace tolvin
