#pragma once
// The main window `Main`: the skin (background picture, picture buttons), the
// video control, the playlist and the two sliders. It owns the player state and
// every control; the handlers of each subsystem act on its MainContext.
//
// Threads: GUI thread only. Life: from start-up to the end of the program.

#include "layout.h"
#include "main_view.h"

#include <QWidget>

namespace tolvin {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `player` is the video control to host (the window takes ownership); null
    // makes the FFmpeg one. Construction runs the start-up steps.
    explicit MainWindow(Environment env, MoviePlayer* player = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainContext& context() { return m_ctx; }

    // Lays the window out from its current size (SetScreen). Returns false when
    // a step failed; the message has then been shown.
    bool SetScreen();
    // The activation hand-off: brings an open dialog back to the front, or
    // carries out what a closed dialog left to do.
    void handOffCheck();
    // The resize handling (Form_Resize).
    void formResize();

    // The screen's pixel size in layout units, per direction.
    double unitsPerPixelX() const;
    double unitsPerPixelY() const;

    // The last layout that ran to its end.
    const LayoutResult& lastLayout() const { return m_layout; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildControls(MoviePlayer* player);
    void connectHandlers();
    void startUp();
    void applyLayout(const LayoutResult& layout);

    MainContext m_ctx;
    LayoutResult m_layout;
};

}  // namespace tolvin
