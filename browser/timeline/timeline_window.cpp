/*
 * Builds the timeline window: the ruler takes the stretch at the top, the G-force strip sits under
 * it, and below both a row holds the summary label, which stretches, and the whole-view button.
 * The button calls the view's showWhole directly. The T key is re-emitted as toggleRequested.
 * Every move or resize reports placeChanged, and a close reports whether the window system asked
 * for it.
 */
#include "timeline_window.h"

#include "gforce_strip.h"
#include "picture_tip.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tolvin {

TimelineWindow::TimelineWindow(DriveReadings* readings, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("timelineWindow"));
    setWindowTitle(QStringLiteral("行車時間軸"));
    m_view = new TimelineView(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("timelineSummary"));
    m_whole = new QPushButton(QStringLiteral("顯示全部"), this);
    m_whole->setObjectName(QStringLiteral("timelineWhole"));
    m_whole->setToolTip(QStringLiteral("顯示整張記憶卡的錄影（滾輪放大縮小，拖曳移動）"));
    // With no focus, a click on the button leaves keyboard focus where it was.
    m_whole->setFocusPolicy(Qt::NoFocus);
    connect(m_whole, &QPushButton::clicked, m_view, &TimelineView::showWhole);
    // The tip's Qt parent is the view, so it is deleted along with the view.
    m_tip = new PictureTip(m_view);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(m_whole);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_view, 1);
    // The strip is given the view it lines up with and the readings it draws.
    m_gforce = new GForceStrip(m_view, readings, this);
    layout->addWidget(m_gforce);
    layout->addLayout(bottom);

    auto* toggle = new QShortcut(QKeySequence(Qt::Key_T), this);
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, &TimelineWindow::toggleRequested);
    resize(1000, 230);
}

void TimelineWindow::setSummary(const QString& text) { m_summary->setText(text); }

QString TimelineWindow::summary() const { return m_summary->text(); }

void TimelineWindow::closeEvent(QCloseEvent* event)
{
    // The tip is hidden before the close, so it does not stay on screen once the window has gone.
    m_tip->hide();
    QWidget::closeEvent(event);
    // The signal fires only when the base handler left the event accepted; spontaneous() is true
    // for a close from the window system and false for close() called by the program.
    if (event->isAccepted()) emit closed(event->spontaneous());
}

void TimelineWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit placeChanged();
}

void TimelineWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit placeChanged();
}

}  // namespace tolvin
