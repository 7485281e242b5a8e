#include "main_view.h"

#include "picture_button.h"

#include <QVariant>

namespace tolvin {

void showMember(const ButtonGroup& group, int index)
{
    // Show first, then hide, so the place never goes empty between the two.
    group[index]->setVisible(true);
    group[1 - index]->setVisible(false);
}

namespace {
constexpr char kFocusParked[] = "tolvinFocusParked";
}

void setEnabledKeepingFocus(QWidget* w, bool enabled)
{
    if (!enabled && w->window()->focusWidget() == w) {
        w->setProperty(kFocusParked, true);
        w->window()->setFocus(Qt::OtherFocusReason);
    }
    w->setEnabled(enabled);
    if (enabled && w->property(kFocusParked).toBool()) {
        w->setProperty(kFocusParked, false);
        // Only when the focus still rests where it was parked.
        QWidget* window = w->window();
        if (!window->focusWidget() || window->focusWidget() == window) w->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace tolvin
