#pragma once
// The main window's geometry as a pure function of its size and the screen's
// density. Every value is in layout units (1/1440 inch; 15 to the pixel at 96
// dots per inch); the widget code converts to pixels when it places controls.

#include <QRectF>
#include <QtGlobal>

#include <array>

namespace tolvin {

struct LayoutInput {
    double width = 0;  // W: the window's width, units
    double height = 0;  // H: the window's height, units
    double unitsPerPixelX = 15;  // the screen's pixel size in units, per direction
    double unitsPerPixelY = 15;
    double baseWidth = 0;  // size of the last complete layout (spring-back targets)
    double baseHeight = 0;
    qint16 clipSeconds = 0;  // length of the loaded clip, whole seconds
    // Design sizes of the controls the layout does not size itself.
    QSizeF label1{1090, 250};
    QSizeF namePlay{5890, 250};
    double slider1Height = 370;
    QSizeF speaker{730, 730};
    double slider2Height = 370;
};

struct LayoutResult {
    double width = 0;  // W after a spring-back (equal to the input when none)
    double height = 0;
    bool widthSprangBack = false;
    bool heightSprangBack = false;
    double buttonGap = 0;  // units
    QRectF video;  // MoviePlayer1 and Picture1
    qint16 displayWidth = 0;  // pixels given to SetDisplaySize
    qint16 displayHeight = 0;
    QRectF slider1, label1, namePlay;
    // The bar, left to right: BTN_PLAY, BTN_PAUSE, BTN_STOP, btn_speed_up,
    // BTN_position_1, BTN_position_2, btn_shot, btn_save, btn_info, btn_setup,
    // btn_open, BTN_FULL, reducefrom, endfrom. Members of a group share a place.
    std::array<QRectF, 14> bar;
    std::array<QRectF, 3> label9;
    QRectF list3;
    std::array<double, 3> columns{};  // List3 column widths, units
    QRectF speaker;  // BTN_SPEAKER, both members
    QRectF slider2;
    qint16 sliderScale = 1;  // SLIDER1 units per clip second
};

// Bar slot indices.
enum BarSlot {
    SlotPlay,
    SlotPause,
    SlotStop,
    SlotSpeed,
    SlotBack,
    SlotForward,
    SlotShot,
    SlotSave,
    SlotInfo,
    SlotSetup,
    SlotOpen,
    SlotFull,
    SlotMinimise,
    SlotExit
};

LayoutResult computeLayout(const LayoutInput& in);

// Width in units of the narrowest window whose button gaps stay 10 units or more.
double minimumLayoutWidth(double unitsPerPixelX);
// Lowest window height in units that does not spring back.
double minimumLayoutHeight(double unitsPerPixelY);

// slider_scale: SLIDER1's width in units per clip second, fraction cut; 1 when
// either is not positive.
qint16 sliderScaleFor(double sliderWidthUnits, qint16 clipSeconds);

}  // namespace tolvin
