#include "main_view.h"

#include "picture_button.h"

namespace tolvin {

void showMember(const ButtonGroup& group, int index) {
    // Show first, then hide, so the place never goes empty between the two.
    group[index]->setVisible(true);
    group[1 - index]->setVisible(false);
}

}  // namespace tolvin
