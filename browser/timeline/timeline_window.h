#pragma once
// The timeline window "行車時間軸": the ruler (TimelineView), the G-force
// strip under it (gforce_strip.h: shown once a clip has readings), a line that
// sums up what it shows, and a button that shows the whole card again. It
// reports its closing and its moves so that its place can be remembered;
// what it shows and what its clicks do are TimelineController's.
//
// Threads: GUI thread only.

#include "timeline_view.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvin {

class DriveReadings;
class GForceStrip;
class PictureTip;

class TimelineWindow : public QWidget {
    Q_OBJECT
public:
    // The G-force strip takes its readings from `readings`.
    explicit TimelineWindow(DriveReadings* readings, QWidget* parent = nullptr);

    TimelineView* view() const { return m_view; }
    PictureTip* tip() const { return m_tip; }
    GForceStrip* gforceStrip() const { return m_gforce; }
    void setSummary(const QString& text);
    QString summary() const;

signals:
    // The window was closed: `byUser` when the user closed it through the
    // window system; false when the program closed it (as the application
    // does with every window while it quits).
    void closed(bool byUser);
    // The window was moved or resized.
    void placeChanged();
    // The key T inside the window.
    void toggleRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TimelineView* m_view = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_whole = nullptr;
    PictureTip* m_tip = nullptr;
    GForceStrip* m_gforce = nullptr;
};

}  // namespace tolvin
