// The skin's pictures render, their grey members are grey, and the background
// is painted unscaled from the top-left with white beyond its edges. Also
// writes a contact sheet of every picture for a person to look at, and checks
// that it shows each picture, all of them unlike each other.
#include "skin.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using tolvin::skin::Picture;
namespace skin = tolvin::skin;

namespace {

struct PictureCase {
    Picture picture;
    const char* name;
    QSize size;
};

const PictureCase pictureCases[] = {
    {Picture::Play, "Play", {70, 70}},
    {Picture::Pause, "Pause", {70, 70}},
    {Picture::Stop, "Stop", {70, 70}},
    {Picture::SpeedUp, "SpeedUp", {70, 70}},
    {Picture::SecondBack, "SecondBack", {70, 70}},
    {Picture::SecondForward, "SecondForward", {70, 70}},
    {Picture::Shot, "Shot", {70, 70}},
    {Picture::Save, "Save", {70, 70}},
    {Picture::Info, "Info", {70, 70}},
    {Picture::Setup, "Setup", {70, 70}},
    {Picture::Open, "Open", {70, 70}},
    {Picture::Full, "Full", {70, 70}},
    {Picture::Minimise, "Minimise", {70, 70}},
    {Picture::Exit, "Exit", {70, 70}},
    {Picture::Speaker, "Speaker", {70, 70}},
    {Picture::SpeakerMuted, "SpeakerMuted", {70, 70}},
    {Picture::SetupLogo, "SetupLogo", {60, 56}},
    {Picture::CarIcon, "CarIcon", {32, 32}},
};

QImage argb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// Paints `area` of the window's client area into an image of the area's size.
QImage paintedBackground(const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    skin::paintBackground(painter, area);
    return image;
}

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(QRgb rgb)
{
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            table[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return table;
    }();
    return 0.2126 * linear[qRed(rgb)] + 0.7152 * linear[qGreen(rgb)] + 0.0722 * linear[qBlue(rgb)];
}

class SkinPicture : public ::testing::TestWithParam<PictureCase> {};

}  // namespace

TEST_P(SkinPicture, RendersAtItsSizeWithSomethingDrawn)
{
    const PictureCase& c = GetParam();
    EXPECT_EQ(skin::pictureSize(c.picture), c.size);
    const QPixmap pixmap = skin::picture(c.picture);
    ASSERT_EQ(pixmap.size(), c.size);
    EXPECT_TRUE(pixmap.hasAlphaChannel());

    const QImage image = argb(pixmap);
    int drawn = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) continue;
            ++drawn;
            colours.insert(pixel);
        }
    }
    EXPECT_GT(drawn, image.width() * image.height() / 8) << "too little is drawn";
    EXPECT_GT(colours.size(), 16) << "a flat picture";
    EXPECT_EQ(skin::picture(c.picture).cacheKey(), pixmap.cacheKey()) << "not cached";
}

TEST_P(SkinPicture, PlainMemberIsGreyWithTheSameAlpha)
{
    const PictureCase& c = GetParam();
    const QImage colour = argb(skin::picture(c.picture));
    const QImage grey = argb(skin::plain(c.picture));
    ASSERT_EQ(grey.size(), colour.size());
    QSet<int> shades;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb g = grey.pixel(x, y);
            ASSERT_EQ(qAlpha(g), qAlpha(colour.pixel(x, y))) << "at " << x << "," << y;
            if (qAlpha(g) == 0) continue;
            ASSERT_EQ(qRed(g), qGreen(g)) << "at " << x << "," << y;
            ASSERT_EQ(qGreen(g), qBlue(g)) << "at " << x << "," << y;
            shades.insert(qRed(g));
        }
    }
    EXPECT_GT(shades.size(), 8) << "the grey picture lost its drawing";
}

INSTANTIATE_TEST_SUITE_P(AllPictures, SkinPicture, ::testing::ValuesIn(pictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Skin, SpeakersKeepWithinTheSmallMuteButton)
{
    // The mute button is 48.7 px and shows the 70 px picture centred, cut at
    // its edges: everything outside the central 48 x 48 must be empty.
    const QRect shown(11, 11, 48, 48);
    for (Picture p : {Picture::Speaker, Picture::SpeakerMuted}) {
        const QImage image = argb(skin::picture(p));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (shown.contains(x, y)) continue;
                ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << "picture " << int(p) << " at " << x << "," << y;
            }
        }
    }
}

TEST(Skin, BackgroundIsWhiteBeyondThePictureOnly)
{
    const QSize size = skin::backgroundSize();
    ASSERT_EQ(size, QSize(3508, 2480));
    // A small area straddling the bottom-right corner of the picture.
    const QRect area(size.width() - 40, size.height() - 30, 80, 60);
    const QImage image = paintedBackground(area);
    int colouredInside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPoint at = area.topLeft() + QPoint(x, y);
            const QRgb pixel = image.pixel(x, y);
            if (at.x() < size.width() && at.y() < size.height()) {
                if ((pixel & 0xffffff) != 0xffffff) ++colouredInside;
            } else {
                ASSERT_EQ(pixel & 0xffffff, 0xffffffu) << "at " << at.x() << "," << at.y();
            }
        }
    }
    EXPECT_EQ(colouredInside, 40 * 30);
}

TEST(Skin, BackgroundIsDrawnUnscaledFromTheTopLeft)
{
    // Painting an area across several tiles gives the picture's own pixels:
    // compare with the drawing rendered in one go at one unit per pixel.
    const QRect area(480, 1000, 100, 80);
    const QImage painted = paintedBackground(area);

    QSvgRenderer renderer(QStringLiteral(":/skin/background.svg"));
    ASSERT_TRUE(renderer.isValid());
    ASSERT_EQ(renderer.defaultSize(), skin::backgroundSize());
    QImage direct(area.size(), QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(-area.x(), -area.y()), QSizeF(skin::backgroundSize())));
    }
    int worst = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = direct.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(Skin, DarkTextStaysReadableOnTheBackground)
{
    // Labels draw dark text straight onto the picture. Black text keeps a
    // contrast of at least 7:1 on the top-left part that windows usually show,
    // and of 4.5:1 anywhere on the picture.
    struct Case {
        QRect area;
        double contrast;
    };
    for (const Case& c : {Case{QRect(0, 0, 1100, 720), 7.0}, Case{QRect(QPoint(0, 0), skin::backgroundSize()), 4.5}}) {
        const QImage image = paintedBackground(c.area);
        double darkest = 1.0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, relativeLuminance(image.pixel(x, y)));
        }
        EXPECT_GE((darkest + 0.05) / 0.05, c.contrast)
            << "area " << c.area.width() << "x" << c.area.height() << ", darkest relative luminance " << darkest;
    }
}

TEST(Skin, WindowIconIsTheCar)
{
    const QIcon icon = skin::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    EXPECT_EQ(argb(icon.pixmap(QSize(32, 32))), argb(skin::picture(Picture::CarIcon)));
}

namespace {

// The contact sheet's grid: each picture in colour and grey side by side, its
// name below, nine pictures to a row; then the settings logo's box.
constexpr int kSheetCell = 90;
constexpr int kSheetColumns = 9;

// The face of cell `index`'s colour (member 0) or grey (member 1) picture.
QRect sheetFace(int index, int member)
{
    const int left = 10 + (index % kSheetColumns) * kSheetCell * 2;
    const int top = 10 + (index / kSheetColumns) * (kSheetCell + 20);
    return QRect(left + member * kSheetCell, top, kSheetCell - 10, kSheetCell - 10);
}

// Where `pixmap` lands centred on `face`.
QPoint centredOn(const QRect& face, const QPixmap& pixmap)
{
    return face.center() - QPoint(pixmap.width() / 2, pixmap.height() / 2);
}

// Opaque pixels of `picture` (its `source` part) that `sheet` does not show
// unchanged at `at`.
int unlikePixels(const QImage& sheet, QPoint at, const QImage& picture, const QRect& source)
{
    int unlike = 0;
    for (int y = source.top(); y <= source.bottom(); ++y) {
        for (int x = source.left(); x <= source.right(); ++x) {
            const QRgb want = picture.pixel(x, y);
            if (qAlpha(want) != 255) continue;
            if ((sheet.pixel(at.x() + x - source.left(), at.y() + y - source.top()) & 0xffffff) != (want & 0xffffff))
                ++unlike;
        }
    }
    return unlike;
}

}  // namespace

TEST(Skin, TheContactSheetForReviewShowsEveryPictureApart)
{
    // Every picture in colour and grey on a light button face, the settings
    // logo as its 41 px picture box shows it, and the top-left 1080 x 720 of
    // the background, written beside the test program for a person to check.
    // The file must show what the person is asked to judge: each picture
    // where its name is, no two pictures alike, the background as the window
    // paints it.
    const int cells = int(std::size(pictureCases)) + 1;  // the pictures and the logo's box
    const int rows = (cells + kSheetColumns - 1) / kSheetColumns;
    const int sheetWidth = std::max(kSheetColumns * kSheetCell * 2, 1080) + 20;
    const int picturesHeight = rows * (kSheetCell + 20) + 20;
    QImage sheet(sheetWidth, picturesHeight + 720 + 20, QImage::Format_RGB32);
    sheet.fill(QColor(0xd9, 0xdf, 0xe6));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    int index = 0;
    for (const PictureCase& c : pictureCases) {
        for (int member = 0; member < 2; ++member) {
            const QRect face = sheetFace(index, member);
            painter.fillRect(face, QColor(0xf0, 0xf0, 0xf0));
            painter.setPen(QColor(0xa0, 0xa0, 0xa0));
            painter.drawRect(face.adjusted(0, 0, -1, -1));
            const QPixmap pixmap = member == 0 ? skin::picture(c.picture) : skin::plain(c.picture);
            painter.drawPixmap(centredOn(face, pixmap), pixmap);
        }
        const QRect face = sheetFace(index, 0);
        painter.setPen(Qt::black);
        painter.drawText(QRect(face.left(), face.top() + kSheetCell - 8, kSheetCell * 2 - 10, 16), Qt::AlignCenter,
                         QString::fromLatin1(c.name));
        ++index;
    }
    // The settings logo cut to the 41 x 41 box that shows it.
    const QRect logoFace = sheetFace(index, 0);
    const QPoint logoAt = logoFace.topLeft() + QPoint(20, 20);
    painter.fillRect(logoFace, QColor(0xf0, 0xf0, 0xf0));
    painter.drawPixmap(logoAt.x(), logoAt.y(), skin::picture(Picture::SetupLogo), 0, 0, 41, 41);
    painter.drawText(QRect(logoFace.left(), logoFace.top() + kSheetCell - 8, kSheetCell * 2 - 10, 16), Qt::AlignLeft,
                     QStringLiteral("SetupLogo, 41 px box"));

    painter.translate(10, picturesHeight);
    skin::paintBackground(painter, QRect(0, 0, 1080, 720));
    painter.end();

    const QString path = QDir(QStringLiteral(TOLVIN_SKIN_SHEET_DIR)).filePath(QStringLiteral("skin_contact_sheet.png"));
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();

    // What the written file shows.
    const QImage shown = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), sheet.size());
    index = 0;
    for (const PictureCase& c : pictureCases) {
        SCOPED_TRACE(c.name);
        for (int member = 0; member < 2; ++member) {
            const QPixmap pixmap = member == 0 ? skin::picture(c.picture) : skin::plain(c.picture);
            EXPECT_EQ(unlikePixels(shown, centredOn(sheetFace(index, member), pixmap), argb(pixmap), pixmap.rect()), 0)
                << (member == 0 ? "colour" : "grey");
        }
        ++index;
    }
    EXPECT_EQ(unlikePixels(shown, logoAt, argb(skin::picture(Picture::SetupLogo)), QRect(0, 0, 41, 41)), 0);
    // No two colour pictures look alike: on each pair of faces, at least 40
    // pixels differ clearly (the two speakers, the closest pair, by 88).
    for (int i = 0; i < int(std::size(pictureCases)); ++i) {
        for (int j = i + 1; j < int(std::size(pictureCases)); ++j) {
            const QImage a = shown.copy(sheetFace(i, 0));
            const QImage b = shown.copy(sheetFace(j, 0));
            int differing = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64) ++differing;
            EXPECT_GE(differing, 40) << pictureCases[i].name << " and " << pictureCases[j].name << " look alike";
        }
    }
    // The background part is the window's background as painted on screen.
    const QImage background = shown.copy(QRect(10, picturesHeight, 1080, 720));
    EXPECT_EQ(background, paintedBackground(QRect(0, 0, 1080, 720)));
}
