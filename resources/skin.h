#pragma once
// The skin's pictures: SVG drawings compiled in under the resource prefix
// /skin, rendered on demand and cached.
//
// Thread: every function here must be called from the GUI thread, after the
// QGuiApplication exists. The caches are emptied when the application object
// is destroyed.

#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QSize>

class QPainter;

namespace tolvin::skin {

enum class Picture {
    Play,  // right-pointing triangle on a blue rounded square
    Pause,  // two vertical bars on blue
    Stop,  // square on blue
    SpeedUp,  // two right-pointing triangles on blue
    SecondBack,  // left arrow on blue
    SecondForward,  // right arrow on blue
    Shot,  // photo camera before photographs
    Save,  // film strip with scissors
    Info,  // letter "i" in a blue circle
    Setup,  // blue gear wheel
    Open,  // folder with a document and the words "開啟檔案"
    Full,  // two windows with turning arrows and the words "螢幕切換"
    Minimise,  // white bar on blue
    Exit,  // door with a red arrow
    Speaker,  // loudspeaker with sound waves
    SpeakerMuted,  // loudspeaker with a red cross
    SetupLogo,  // computer screen showing a window with coloured bars
    CarIcon,  // small car, the main window's icon
};

// The picture's size in pixels: 70 x 70 for the button pictures (the two
// speakers included: their drawing keeps within the central 46 x 46 so a
// smaller button that cuts the picture at its edges shows it whole),
// 60 x 56 for SetupLogo, 32 x 32 for CarIcon.
QSize pictureSize(Picture p);

// The colour picture at its pixel size (device pixel ratio 1), with alpha.
QPixmap picture(Picture p);

// The grey member of a picture pair, derived from the colour picture: each
// pixel's luminance as an equal red, green and blue value, alpha unchanged.
QPixmap plain(Picture p);

// Size of the background picture in pixels.
QSize backgroundSize();

// Paints the part `area` of the main window's client area (painter
// coordinates, device-independent pixels): the background picture drawn from
// the client area's top-left corner at one picture pixel per device-independent
// pixel, neither scaled nor tiled, and white beyond the picture's right and
// bottom edges. Only the picture tiles that `area` touches are rendered; each
// is kept for later repaints.
void paintBackground(QPainter& painter, const QRect& area);

// The main window's icon: the car picture, rendered at several sizes.
QIcon windowIcon();

}  // namespace tolvin::skin
