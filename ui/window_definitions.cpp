/*
 * Holds the main window's controls as a constant table and turns each entry's name and member
 * index into a Qt object name. The table sits in an anonymous namespace and is read only through a
 * span, so callers walk the entries in table order. A group shares one name across entries told
 * apart by index, such as the colour and grey members of each picture button, or the two speaker
 * buttons at the same place.
 */
#include "window_definitions.h"

namespace tolvin {

namespace {
using K = ControlKind;
using P = skin::Picture;

// Places in layout units: 48.7 px = 730, 24.7 px = 370, 512.7 px = 7690.
const ControlDef kMain[] = {
    {"MoviePlayer1", -1, K::VideoControl, {240, 480, 7690, 3970}, true, 26, "", "", {}},
    {"Picture1", -1, K::PictureBox, {240, 840, 3375, 3615}, false, 15, "", "", {}},
    {"SLIDER1", -1, K::Slider, {240, 4440, 7690, 370}, true, 9, "", "", {}},
    {"Label1", -1, K::Label, {2040, 6360, 1090, 250}, true, 30, "", "", {}},
    {"name_play", -1, K::Label, {3600, 6360, 5890, 250}, true, 31, "", "", {}},
    {"BTN_PLAY", -1, K::PictureButton, {120, 4920, 730, 730}, true, 23, "", "", P::Play},
    {"BTN_PAUSE", -1, K::PictureButton, {840, 4920, 730, 730}, true, 24, "", "", P::Pause},
    {"BTN_STOP", -1, K::PictureButton, {1560, 4920, 730, 730}, true, 25, "", "", P::Stop},
    {"btn_speed_up", -1, K::PictureButton, {2280, 4920, 730, 730}, true, 32, "", "", P::SpeedUp},
    {"BTN_position_1", -1, K::PictureButton, {3000, 4920, 730, 730}, true, 16, "", "", P::SecondBack},
    {"BTN_position_2", -1, K::PictureButton, {3720, 4920, 730, 730}, true, 17, "", "", P::SecondForward},
    {"btn_shot", 0, K::PictureButton, {4440, 4920, 730, 730}, false, 6, "", "拍照", P::Shot},
    {"btn_shot", 1, K::PictureButton, {4440, 5640, 730, 730}, true, 11, "", "", P::Shot, true},
    {"btn_save", 0, K::PictureButton, {5160, 4920, 730, 730}, false, 7, "", "連續匯出照片", P::Save},
    {"btn_save", 1, K::PictureButton, {5160, 5640, 730, 730}, true, 12, "", "", P::Save, true},
    {"btn_info", 0, K::PictureButton, {5880, 4920, 730, 730}, false, 19, "", "版本資訊", P::Info},
    {"btn_info", 1, K::PictureButton, {5880, 5640, 730, 730}, true, 13, "", "", P::Info, true},
    {"btn_setup", 0, K::PictureButton, {6600, 4920, 730, 730}, false, 8, "", "設定", P::Setup},
    {"btn_setup", 1, K::PictureButton, {6600, 5640, 730, 730}, true, 14, "", "", P::Setup, true},
    {"btn_open", 0, K::PictureButton, {7320, 4920, 730, 730}, true, 20, "", "開啟檔案", P::Open},
    {"btn_open", 1, K::PictureButton, {7320, 5640, 730, 730}, false, 34, "", "", P::Open, true},
    {"BTN_FULL", -1, K::PictureButton, {8040, 4920, 730, 730}, true, 18, "", "螢幕切換", P::Full},
    {"reducefrom", -1, K::PictureButton, {8760, 4920, 730, 730}, true, 1, "", "最小化", P::Minimise},
    {"endfrom", -1, K::PictureButton, {9480, 4920, 730, 730}, true, 0, "", "離開", P::Exit},
    {"Label9", 0, K::Label, {8040, 120, 730, 370}, true, 27, "種類", "", {}},
    {"Label9", 1, K::Label, {8760, 120, 1210, 370}, true, 28, "日期", "", {}},
    {"Label9", 2, K::Label, {9840, 120, 1210, 370}, true, 29, "檔名", "", {}},
    {"List3", -1, K::ListView, {8040, 3840, 2890, 970}, true, 33, "", "", {}},
    {"BTN_SPEAKER", 0, K::PictureButton, {8040, 3000, 730, 730}, true, 21, "", "音量", P::Speaker},
    {"BTN_SPEAKER", 1, K::PictureButton, {8040, 3000, 730, 730}, false, 22, "", "靜音", P::SpeakerMuted},
    {"Slider2", -1, K::Slider, {8760, 3120, 2290, 370}, true, 10, "", "", {}},
};
}  // namespace

// The span views the static array itself, so it stays valid for the program's lifetime and holds
// every entry, including each group's repeated names.
std::span<const ControlDef> mainControls() { return kMain; }

QString controlObjectName(const char* name, int index)
{
    // Each byte of the name becomes one character; every name in the table is ASCII, so none is
    // altered.
    const QString base = QString::fromLatin1(name);
    // Any negative index gives the bare name, so "SLIDER1" with -1 stays "SLIDER1", while
    // "btn_shot" with 1 becomes "btn_shot(1)" and "Label9" with 2 becomes "Label9(2)".
    return index < 0 ? base : QStringLiteral("%1(%2)").arg(base).arg(index);
}

// Forwards to the two-argument form, so names built from a table entry match names built from a
// bare name and index.
QString controlObjectName(const ControlDef& def) { return controlObjectName(def.name, def.index); }

}  // namespace tolvin
