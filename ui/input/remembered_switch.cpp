/*
 * Builds a checkable action whose checked state is read from the user settings when it is made and
 * written back on each toggle, with its shortcut taken only by the widget showing it.
 */
#include "remembered_switch.h"

#include "user_settings.h"

#include <QAction>

namespace tolvin {

QAction* makeRememberedSwitch(const QString& text, Qt::Key key, const Environment& env, const QString& settingsKey,
                              QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setCheckable(true);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WidgetShortcut);
    bool on = false;
    if (const auto settings = openUserSettings(env)) on = settings->value(settingsKey, false).toBool();
    // Set before the toggled connection is made, so the stored value is not written straight back.
    action->setChecked(on);
    QObject::connect(action, &QAction::toggled, action, [&env, settingsKey](bool now) {
        if (const auto settings = openUserSettings(env)) settings->setValue(settingsKey, now);
    });
    return action;
}

}  // namespace tolvin
