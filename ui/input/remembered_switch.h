#pragma once
// A checkable menu action whose state is remembered per user (user_settings.h,
// under `settingsKey`, off when never set): read when it is made, written on
// every change. Its key is shown in the menus and taken inside them only;
// elsewhere the key is KeyboardShortcuts'.
//
// Threads: GUI thread only. `env` outlives the action.

#include "environment.h"

#include <QObject>
#include <QString>

class QAction;

namespace tolvin {

QAction* makeRememberedSwitch(const QString& text, Qt::Key key, const Environment& env, const QString& settingsKey,
                              QObject* parent);

}  // namespace tolvin
