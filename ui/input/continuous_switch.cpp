/*
 * Ties the remembered continuous-play action to setContinuousPlay and to the playlist. Each toggle
 * pushes the new state. Row inserts, row removals and model resets restart a single-shot timer, so
 * a burst of changes calls queueNextClip once, 100 ms after the last change. The playlist's
 * right-click menu is built fresh on each request and deletes itself when closed.
 */
#include "continuous_switch.h"

#include "continuous_play.h"
#include "remembered_switch.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

namespace tolvin {

namespace {

const QString kKey = QStringLiteral("playback/continuousPlay");
constexpr int kRequeueDelayMs = 100;

}  // namespace

ContinuousPlaySwitch::ContinuousPlaySwitch(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    m_action = makeRememberedSwitch(QStringLiteral("連續播放"), Qt::Key_L, ctx.env, kKey, this);
    // Applies the restored state now; changed() only sees later toggles because it is connected
    // after this call.
    setContinuousPlay(ctx, isOn());
    connect(m_action, &QAction::toggled, this, &ContinuousPlaySwitch::changed);

    QTreeWidget* list = ctx.view.List3;
    // Another folder listed changes which clip follows the loaded one: asked
    // again once the rows have stopped changing (a scan adds them one by
    // one, letting events run between them).
    m_requeue.setSingleShot(true);
    m_requeue.setInterval(kRequeueDelayMs);
    connect(&m_requeue, &QTimer::timeout, this, [this] { queueNextClip(m_ctx); });
    QAbstractItemModel* rows = list->model();
    for (auto rowsChanged : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, rowsChanged, this, &ContinuousPlaySwitch::playlistChanged);
    connect(rows, &QAbstractItemModel::modelReset, this, &ContinuousPlaySwitch::playlistChanged);

    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
        QMenu* menu = makePlaylistMenu(list);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list->viewport()->mapToGlobal(at));
    });
}

bool ContinuousPlaySwitch::isOn() const { return m_action->isChecked(); }

void ContinuousPlaySwitch::toggle() { m_action->toggle(); }

QMenu* ContinuousPlaySwitch::makePlaylistMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(m_action);
    // Entries are held by QPointer, so an action deleted since it was added is skipped.
    for (const QPointer<QAction>& action : std::as_const(m_moreActions))
        if (action) menu->addAction(action);
    return menu;
}

void ContinuousPlaySwitch::addMenuAction(QAction* action) { m_moreActions << action; }

// start() on a running timer restarts it, so each change pushes the requeue back by the full
// delay.
void ContinuousPlaySwitch::playlistChanged() { m_requeue.start(); }

void ContinuousPlaySwitch::changed(bool on) { setContinuousPlay(m_ctx, on); }

}  // namespace tolvin
