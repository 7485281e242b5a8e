#include "layout.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {
constexpr int kBarButtons = 14;

double gapFor(double width, double buttonWidth) { return (width - kBarButtons * (buttonWidth + 10) - 200) / 3; }

// Places `r` after `prev` on the same row, `spacing` units to its right.
QRectF after(const QRectF& prev, double spacing, QSizeF size)
{
    return QRectF(prev.left() + prev.width() + spacing, prev.top(), size.width(), size.height());
}
}  // namespace

qint16 sliderScaleFor(double sliderWidthUnits, qint16 clipSeconds)
{
    // Kept within 16 bits: a wide window and a short clip would overflow it.
    if (sliderWidthUnits > 0 && clipSeconds > 0)
        return static_cast<qint16>(std::min(std::trunc(sliderWidthUnits / clipSeconds), 32767.0));
    return 1;
}

double minimumLayoutWidth(double unitsPerPixelX) { return kBarButtons * (75 * unitsPerPixelX + 10) + 230; }

double minimumLayoutHeight(double unitsPerPixelY) { return 500 * unitsPerPixelY; }

LayoutResult computeLayout(const LayoutInput& in)
{
    const double px = in.unitsPerPixelX;
    const double py = in.unitsPerPixelY;
    LayoutResult r;
    r.width = in.width;
    r.height = in.height;

    // Steps 1-3: the bar's buttons are 75 px square; the three gaps share what is left.
    const QSizeF button(75 * px, 75 * py);
    r.buttonGap = gapFor(r.width, button.width());
    // A size sprung back to is never below the minimum: before the first
    // complete layout the kept height is 0, and on a screen of low density the
    // window's design size is lower than 500 px.
    if (r.buttonGap < 10) {
        r.width = std::max<double>(in.baseWidth, minimumLayoutWidth(px));
        r.widthSprangBack = true;
        r.buttonGap = gapFor(r.width, button.width());
    }
    if (r.height < minimumLayoutHeight(py)) {
        r.height = std::max<double>(in.baseHeight, minimumLayoutHeight(py));
        r.heightSprangBack = true;
    }
    const double W = r.width;
    const double H = r.height;

    // Steps 43-46: the video takes what the right-hand column and the rows below leave.
    r.video = QRectF(8 * px, 36 * py, W - 400 * px, (H - 150 * py) - 50 * py);
    r.displayWidth = static_cast<qint16>(std::lround(r.video.width() / px));
    r.displayHeight = static_cast<qint16>(std::lround(r.video.height() / py));

    // Step 5: slider, time label and clip name under the video.
    r.slider1 = QRectF(r.video.left() + 10, r.video.top() + r.video.height() + 70,
                       r.video.width() - in.label1.width() - 20, in.slider1Height);
    r.label1 =
        QRectF(r.slider1.left() + r.slider1.width() + 20, r.slider1.top(), in.label1.width(), in.label1.height());
    r.namePlay =
        QRectF(r.label1.left(), r.label1.top() + r.label1.height() + 10, in.namePlay.width(), in.namePlay.height());

    // Steps 6-7: the bar, with gaps after the step buttons, the setup button and the screen switch.
    r.bar[SlotPlay] =
        QRectF(r.video.left(), r.slider1.top() + r.slider1.height() + 70, button.width(), button.height());
    for (int slot = SlotPause; slot < kBarButtons; ++slot) {
        const bool gapBefore = slot == SlotShot || slot == SlotOpen || slot == SlotMinimise;
        r.bar[slot] = after(r.bar[slot - 1], gapBefore ? r.buttonGap : 10, button);
    }

    // Step 8: the playlist headings.
    r.label9[0] = QRectF(r.video.left() + r.video.width() + 20, r.video.top(), 190, 450);
    r.label9[1] = after(r.label9[0], 30, QSizeF(1240, 450));
    r.label9[2] = after(r.label9[1], 30, QSizeF(0, 450));

    // Step 9: the third column takes the rest of the fixed right-hand column.
    const auto c3 = static_cast<qint16>(std::lround(W - r.label9[1].left() - r.label9[1].width() - 200));
    if (c3 > 0) r.label9[2].setWidth(c3);
    r.list3 = QRectF(r.label9[0].left(), r.label9[0].top() + r.label9[0].height(),
                     r.label9[2].left() + r.label9[2].width() - r.label9[0].left(),
                     r.video.height() - r.label9[0].height() - in.speaker.height() - 20);
    r.columns = {190, 1240, static_cast<double>(c3)};

    // Step 10: the mute row closes the column level with the video's bottom.
    r.speaker =
        QRectF(r.label9[0].left(), r.list3.top() + r.list3.height() + 20, in.speaker.width(), in.speaker.height());
    r.slider2 =
        QRectF(r.speaker.left() + r.speaker.width() + 50, r.speaker.top() + (r.speaker.height() - in.slider2Height) / 2,
               r.list3.width() - r.speaker.width() - 70, in.slider2Height);
    r.sliderScale = sliderScaleFor(r.slider1.width(), in.clipSeconds);
    return r;
}

}  // namespace tolvin
