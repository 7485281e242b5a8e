#pragma once
// The main window's controls as the handlers of every subsystem see them, and
// the context a handler acts on: the state, the controls, the surroundings.
// The main window owns all of it; handlers get it by reference.
//
// Threads: GUI thread only.

#include "environment.h"
#include "player_state.h"

#include <QPointer>
#include <QStringList>

#include <array>

class QLabel;
class QTreeWidget;
class QWidget;

namespace tolvin {

class MoviePlayer;
class PictureButton;
class SelectionSlider;

using ButtonGroup = std::array<PictureButton*, 2>;  // members 0 and 1 at one place

// Shows member `index` of a two-member group and hides the other.
void showMember(const ButtonGroup& group, int index);

// Enables or disables `w`. Disabling a widget that has the keyboard focus
// would pass the focus on along the tab chain, to a button the user never
// aimed at (the exit button, where Space closes the player); the focus rests
// on the window instead and comes back to `w` when it is enabled again.
void setEnabledKeepingFocus(QWidget* w, bool enabled);

struct MainView {
    QWidget* Main = nullptr;  // the main window itself
    MoviePlayer* MoviePlayer1 = nullptr;
    QLabel* Picture1 = nullptr;  // hidden picture box for the snapshot
    SelectionSlider* SLIDER1 = nullptr;  // position
    QLabel* Label1 = nullptr;  // elapsed/total time
    QLabel* name_play = nullptr;  // path of the loaded clip
    PictureButton* BTN_PLAY = nullptr;
    PictureButton* BTN_PAUSE = nullptr;
    PictureButton* BTN_STOP = nullptr;
    PictureButton* btn_speed_up = nullptr;
    PictureButton* BTN_position_1 = nullptr;
    PictureButton* BTN_position_2 = nullptr;
    ButtonGroup btn_shot{};
    ButtonGroup btn_save{};
    ButtonGroup btn_info{};
    ButtonGroup btn_setup{};
    ButtonGroup btn_open{};
    PictureButton* BTN_FULL = nullptr;
    PictureButton* reducefrom = nullptr;
    PictureButton* endfrom = nullptr;
    std::array<QLabel*, 3> Label9{};  // playlist headings
    QTreeWidget* List3 = nullptr;  // playlist
    ButtonGroup BTN_SPEAKER{};
    SelectionSlider* Slider2 = nullptr;  // volume

    // The dialogs while they are open; null otherwise.
    QPointer<QWidget> Form_open;  // folder dialog
    QPointer<QWidget> setup;  // settings dialog
    QPointer<QLabel> setupLabel1;  // the settings dialog's save-root label
};

struct MainContext {
    PlayerState state;
    MainView view;
    Environment env;
    // "連續播放": the end of a clip moves on to the next playlist row. Kept
    // per user (QSettings), off by default.
    bool continuousPlay = false;
    // Clips of the playlist the trip passed over since the last load or
    // advance because they cannot be played; told once the trip is past them.
    QStringList tripSkipped;
};

}  // namespace tolvin
