#include "continuous_switch.h"

#include "continuous_play.h"
#include "user_settings.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

namespace tolvin {

namespace {

const QString kKey = QStringLiteral("playback/continuousPlay");
constexpr int kRequeueDelayMs = 100;

}  // namespace

ContinuousPlaySwitch::ContinuousPlaySwitch(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx) {
    m_action = new QAction(QStringLiteral("連續播放"), this);
    m_action->setCheckable(true);
    // Shown in the menus and taken inside them only; elsewhere the key is KeyboardShortcuts'.
    m_action->setShortcut(QKeySequence(Qt::Key_L));
    m_action->setShortcutContext(Qt::WidgetShortcut);
    bool on = false;
    if (const auto settings = openUserSettings(ctx.env)) on = settings->value(kKey, false).toBool();
    m_action->setChecked(on);
    setContinuousPlay(ctx, on);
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

QMenu* ContinuousPlaySwitch::makePlaylistMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(m_action);
    for (const QPointer<QAction>& action : std::as_const(m_moreActions))
        if (action) menu->addAction(action);
    return menu;
}

void ContinuousPlaySwitch::addMenuAction(QAction* action) { m_moreActions << action; }

void ContinuousPlaySwitch::playlistChanged() { m_requeue.start(); }

void ContinuousPlaySwitch::changed(bool on) {
    if (const auto settings = openUserSettings(m_ctx.env)) settings->setValue(kKey, on);
    setContinuousPlay(m_ctx, on);
}

}  // namespace tolvin
