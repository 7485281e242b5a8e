#pragma once
// The main window's static definition: every control with its name, member
// index, kind, design place (layout units), visibility, tab position, texts and
// picture. The main window is built from this table; the layout then moves it.

#include "skin.h"

#include <QRect>
#include <QString>

#include <optional>
#include <span>

namespace tolvin {

enum class ControlKind { VideoControl, PictureBox, Slider, Label, PictureButton, ListView };

struct ControlDef {
    const char* name;
    int index;  // member index within a control group; -1 for a lone control
    ControlKind kind;
    QRect place;  // left, top, width, height in layout units
    bool visible;
    int tab;  // position in the keyboard tab order
    const char* text;  // caption, "" for none
    const char* toolTip;  // "" for none
    std::optional<skin::Picture> picture;
    bool plainPicture = false;  // the grey member derived from the colour picture
};

std::span<const ControlDef> mainControls();

// objectName of a control: its name, with "(index)" for a group member.
QString controlObjectName(const ControlDef& def);
QString controlObjectName(const char* name, int index);

// The main window's client size at design, units.
inline constexpr int kMainDesignWidth = 12160;  // 810.7 px
inline constexpr int kMainDesignHeight = 7800;  // 520 px

}  // namespace tolvin
