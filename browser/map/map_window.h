#pragma once
// The map window "行車地圖": the map (MapCanvas), a line that sums up what it
// shows, and the buttons "顯示全部", "匯出地圖圖片…" and "選擇圖磚檔…". It
// reports its closing, its moves and its buttons; what it shows and what its
// clicks do are MapController's.
//
// Threads: GUI thread only.

#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvin::map {

class MapCanvas;

class MapWindow : public QWidget {
    Q_OBJECT
public:
    explicit MapWindow(QWidget* parent = nullptr);

    MapCanvas* canvas() const { return m_canvas; }
    void setSummary(const QString& text);
    QString summary() const;

signals:
    // `byUser` when the user closed it through the window system; false
    // when the program did (as the application does while it quits).
    void closed(bool byUser);
    void placeChanged();
    void toggleRequested();  // the window's own key
    void exportRequested();
    void tilesRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MapCanvas* m_canvas = nullptr;
    QLabel* m_summary = nullptr;
};

}  // namespace tolvin::map
