/*
 * Builds the map window, with the canvas above a row holding the summary and three buttons, and a
 * key shortcut for P. Its buttons and events leave as signals for others to act on, except "顯示全部",
 * which is wired straight to the canvas's showWhole. Moves and resizes both emit placeChanged
 * after Qt's own handling, and a close emits closed only once it has been accepted.
 */
#include "map_window.h"

#include "map_canvas.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tolvin::map {

// Qt::Window makes the widget a window of its own while the parent still owns it.
MapWindow::MapWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mapWindow"));
    setWindowTitle(QStringLiteral("行車地圖"));
    m_canvas = new MapCanvas(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("mapSummary"));
    m_summary->setWordWrap(true);
    auto button = [this](const QString& text, const QString& name, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        // NoFocus lets a click on a button leave keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    QPushButton* whole = button(QStringLiteral("顯示全部"), QStringLiteral("mapWhole"),
                                QStringLiteral("顯示整條軌跡（滾輪放大縮小，拖曳移動）"));
    QPushButton* exportButton = button(QStringLiteral("匯出地圖圖片…"), QStringLiteral("mapExport"),
                                       QStringLiteral("把目前的地圖存成 PNG 圖片，並在旁邊寫入校驗檔"));
    QPushButton* tiles = button(QStringLiteral("選擇圖磚檔…"), QStringLiteral("mapTiles"),
                                QStringLiteral("選擇 MBTiles 地圖圖磚檔（只從這個檔案讀取地圖，不連線）"));
    connect(whole, &QPushButton::clicked, m_canvas, &MapCanvas::showWhole);
    connect(exportButton, &QPushButton::clicked, this, &MapWindow::exportRequested);
    connect(tiles, &QPushButton::clicked, this, &MapWindow::tilesRequested);

    auto* bottom = new QHBoxLayout;
    // Stretch 1 gives the summary all spare width and pushes the buttons to the right.
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(tiles);
    bottom->addWidget(exportButton);
    bottom->addWidget(whole);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // Stretch 1 gives the canvas all spare height.
    layout->addWidget(m_canvas, 1);
    layout->addLayout(bottom);

    auto* toggle = new QShortcut(QKeySequence(Qt::Key_P), this);
    // WindowShortcut: the key works only while this window is the active one.
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, &MapWindow::toggleRequested);
    resize(900, 640);
}

void MapWindow::setSummary(const QString& text) { m_summary->setText(text); }

QString MapWindow::summary() const { return m_summary->text(); }

void MapWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Emitted only if the close is still accepted once the base handler has run; spontaneous() is
    // true for a close from the window system and false for close() called by the program.
    if (event->isAccepted()) emit closed(event->spontaneous());
}

void MapWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit placeChanged();
}

void MapWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit placeChanged();
}

}  // namespace tolvin::map
