#include "folder_dialog.h"
#include "fonts.h"
#include "main_window.h"
#include "setup_dialog.h"
#include "movie_player.h"
#include "picture_button.h"
#include "selection_slider.h"
#include "test_environment.h"
#include "skin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTranslator>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace tolvin {
namespace {

using test::TestEnvironment;

using skin::Picture;

// A control of the main window as a user meets it right after start-up,
// written out here rather than taken from the table the window is built
// from, so that a wrong row there shows.
struct ExpectedControl {
    const char* name;  // objectName: the name, "(index)" for a group member
    const char* widgetClass;  // the class it is (or inherits)
    bool visible;
    int tab;  // position in the keyboard tab order
    const char* toolTip;
    const char* text;  // labels only
    std::optional<Picture> picture;  // picture buttons only
    bool plain = false;  // the grey picture derived from the colour one
};

const char* const kPlayer = "tolvin::FfmpegMoviePlayer";
const char* const kLabel = "QLabel";
const char* const kSlider = "tolvin::SelectionSlider";
const char* const kButton = "tolvin::PictureButton";
const char* const kList = "QTreeWidget";

const ExpectedControl kMainWindowControls[] = {
    {"MoviePlayer1", kPlayer, true, 26, "", "", {}},
    {"Picture1", kLabel, false, 15, "", "", {}},
    {"SLIDER1", kSlider, true, 9, "", "", {}},
    {"Label1", kLabel, true, 30, "", "", {}},
    {"name_play", kLabel, true, 31, "", "", {}},
    {"BTN_PLAY", kButton, true, 23, "", "", Picture::Play},
    {"BTN_PAUSE", kButton, true, 24, "", "", Picture::Pause},
    {"BTN_STOP", kButton, true, 25, "", "", Picture::Stop},
    {"btn_speed_up", kButton, true, 32, "", "", Picture::SpeedUp},
    {"BTN_position_1", kButton, true, 16, "", "", Picture::SecondBack},
    {"BTN_position_2", kButton, true, 17, "", "", Picture::SecondForward},
    {"btn_shot(0)", kButton, false, 6, "拍照", "", Picture::Shot},
    {"btn_shot(1)", kButton, true, 11, "", "", Picture::Shot, true},
    {"btn_save(0)", kButton, false, 7, "連續匯出照片", "", Picture::Save},
    {"btn_save(1)", kButton, true, 12, "", "", Picture::Save, true},
    {"btn_info(0)", kButton, false, 19, "版本資訊", "", Picture::Info},
    {"btn_info(1)", kButton, true, 13, "", "", Picture::Info, true},
    {"btn_setup(0)", kButton, false, 8, "設定", "", Picture::Setup},
    {"btn_setup(1)", kButton, true, 14, "", "", Picture::Setup, true},
    {"btn_open(0)", kButton, true, 20, "開啟檔案", "", Picture::Open},
    {"btn_open(1)", kButton, false, 34, "", "", Picture::Open, true},
    {"BTN_FULL", kButton, true, 18, "螢幕切換", "", Picture::Full},
    {"reducefrom", kButton, true, 1, "最小化", "", Picture::Minimise},
    {"endfrom", kButton, true, 0, "離開", "", Picture::Exit},
    {"Label9(0)", kLabel, true, 27, "", "種類", {}},
    {"Label9(1)", kLabel, true, 28, "", "日期", {}},
    {"Label9(2)", kLabel, true, 29, "", "檔名", {}},
    {"List3", kList, true, 33, "", "", {}},
    {"BTN_SPEAKER(0)", kButton, true, 21, "音量", "", Picture::Speaker},
    {"BTN_SPEAKER(1)", kButton, false, 22, "靜音", "", Picture::SpeakerMuted},
    {"Slider2", kSlider, true, 10, "", "", {}},
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { window = env.makeMainWindow(); }
    MainContext& ctx() { return window->context(); }
    TestEnvironment env;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ControlsAreThoseOfTheWindowsDefinition)
{
    // The main window as a user meets it before touching anything: each of
    // its controls as listed above, and no other.
    std::map<int, QString> byTab;
    QStringList names;
    for (const ExpectedControl& c : kMainWindowControls) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        names << name;
        const QList<QWidget*> found = window->findChildren<QWidget*>(name);
        ASSERT_EQ(found.size(), 1);
        QWidget* w = found.first();
        EXPECT_EQ(w->parentWidget(), window.get());
        EXPECT_TRUE(w->inherits(c.widgetClass)) << w->metaObject()->className();
        EXPECT_EQ(!w->isHidden(), c.visible);
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.toolTip));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        }
        if (auto* b = qobject_cast<PictureButton*>(w)) {
            ASSERT_TRUE(c.picture.has_value());
            const QPixmap wanted = c.plain ? skin::plain(*c.picture) : skin::picture(*c.picture);
            EXPECT_EQ(b->picture().toImage(), wanted.toImage());
        } else {
            EXPECT_FALSE(c.picture.has_value());
        }
        if (w->focusPolicy() & Qt::TabFocus) byTab[c.tab] = name;
    }
    EXPECT_EQ(names.removeDuplicates(), 0);
    // Every widget the window holds (windows of their own aside) is one of them.
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow()) continue;
        EXPECT_TRUE(names.contains(w->objectName())) << "not a control of the window: " << w->metaObject()->className()
                                                     << " \"" << w->objectName().toStdString() << "\"";
    }
    // The keyboard tab order over the controls that take the focus follows
    // their tab positions.
    QStringList expected;
    for (const auto& [tab, name] : byTab) expected << name;
    ASSERT_FALSE(expected.isEmpty());
    QStringList chain;
    QWidget* first = window->findChild<QWidget*>(expected.first());
    QWidget* w = first;
    do {
        if (expected.contains(w->objectName())) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first);
    EXPECT_EQ(chain.join(' ').toStdString(), expected.join(' ').toStdString());

    // Headings in Traditional Chinese; the playlist has three columns.
    EXPECT_EQ(ctx().view.Label9[0]->text(), QStringLiteral("種類"));
    EXPECT_EQ(ctx().view.Label9[1]->text(), QStringLiteral("日期"));
    EXPECT_EQ(ctx().view.Label9[2]->text(), QStringLiteral("檔名"));
    EXPECT_EQ(ctx().view.List3->columnCount(), 3);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TOLVIN"));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(MainWindowTest, StartUpLeavesTheStartValues)
{
    const MainView& v = ctx().view;
    const MainState& st = ctx().state.main;
    const SharedState& sh = ctx().state.shared;
    EXPECT_EQ(window->width(), 1080);
    EXPECT_EQ(v.BTN_PLAY->width(), 75);
    EXPECT_EQ(st.play_state, Stopped);
    EXPECT_EQ(st.speed_step, SpeedNormal);
    EXPECT_EQ(st.screen_mode, NormalWindow);
    EXPECT_FALSE(st.activated);
    EXPECT_FALSE(st.muted);
    EXPECT_FALSE(st.capture_running);
    EXPECT_FALSE(st.saved_volume.has_value());
    EXPECT_EQ(st.slider_scale, 1);
    EXPECT_FLOAT_EQ(st.base_width, 1080 * 15);
    EXPECT_EQ(sh.pending_dialog, NoDialog);
    EXPECT_EQ(sh.previous_dialog, NoDialog);
    // Full loudness with the thumb at the right end; the selection stays at 50.
    EXPECT_EQ(v.Slider2->value(), 10000);
    EXPECT_EQ(v.Slider2->selLength(), 50);
    EXPECT_EQ(v.MoviePlayer1->Volume(), 0);
    EXPECT_EQ(v.List3->topLevelItemCount(), 0);
    // No settings file: the default root (the home folder here) with its folders made.
    EXPECT_EQ(sh.save_root, QDir::toNativeSeparators(env.homeDir()));
    EXPECT_TRUE(QDir(env.homeDir() + "/TOLVIN/CAPTURE_30").exists());
    EXPECT_TRUE(QDir(env.homeDir() + "/TOLVIN/CAPTURE").exists());
    EXPECT_TRUE(env.messages.empty());
}

// A save root stored in the configuration folder (the program's folder could
// not be written then) is what the next start uses, not the older file beside
// the program.
TEST(MainWindowStart, ReadsTheSettingsFileWrittenLast)
{
    TestEnvironment env;
    const QString older = env.path(QStringLiteral("older"));
    const QString newer = env.path(QStringLiteral("newer"));
    for (const QString& root : {older, newer}) ASSERT_TRUE(QDir().mkpath(root));
    auto write = [](const QString& file, const QString& root, const QDateTime& time) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(root.toLocal8Bit() + "\r\n");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    const QDateTime now = QDateTime::currentDateTime();
    write(env.programDir() + QStringLiteral("/TOLVIN.INI"), older, now.addDays(-2));
    write(env.path(QStringLiteral("config/TOLVIN.INI")), newer, now.addDays(-1));
    auto window = env.makeMainWindow();
    EXPECT_EQ(window->context().state.shared.save_root, newer);
    EXPECT_TRUE(QDir(newer + QStringLiteral("/TOLVIN/CAPTURE")).exists());

    // Beside the program, a file written later wins again.
    write(env.programDir() + QStringLiteral("/TOLVIN.INI"), older, now);
    window = env.makeMainWindow();
    EXPECT_EQ(window->context().state.shared.save_root, older);
}

// The folder check's message gives the cause as a Chinese desktop words it.
TEST(MainWindowStart, SaveRootThatIsGoneIsDescribedInTraditionalChinese)
{
    TestEnvironment env;
    QFile ini(env.programDir() + QStringLiteral("/TOLVIN.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(env.path(QStringLiteral("gone")).toLocal8Bit() + "\r\n");
    ini.close();
    auto window = env.makeMainWindow();
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text, QStringLiteral("Error 2\r\n找不到指定的檔案或資料夾\r\n Set to ") +
                                        QDir::toNativeSeparators(env.homeDir()));
}

// Message boxes, dialogs and tool tips draw Han characters in a Traditional
// Chinese face (the system default here is a Japanese one), and Qt's own
// standard buttons read in Chinese.
TEST(ApplicationLook, TraditionalChineseFaceAndQtsButtonsInChinese)
{
    const QFont before = QApplication::font();
    ASSERT_TRUE(useTraditionalChinese(*qApp));
    auto isTraditionalChinese = [](const QFont& font) {
        const QString family = QFontInfo(font).family();
        return family == QStringLiteral("Noto Sans CJK TC") || family == QStringLiteral("AR PL UMing TW");
    };
    TestEnvironment env;
    auto window = env.makeMainWindow();
    window->context().view.btn_setup[1]->click();
    QWidget* setup = window->context().view.setup;
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(isTraditionalChinese(setup->findChild<QLabel*>(QStringLiteral("Label1"))->font()))
        << QFontInfo(setup->font()).family().toStdString();
    EXPECT_TRUE(isTraditionalChinese(QToolTip::font())) << QFontInfo(QToolTip::font()).family().toStdString();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("TOLVIN"), QStringLiteral("器"), QMessageBox::Ok);
    EXPECT_TRUE(isTraditionalChinese(box.font())) << QFontInfo(box.font()).family().toStdString();
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("確定"));

    window.reset();
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    QApplication::setFont(before);
}

// Restoring the minimised window lays it out (minimising does not).
TEST_F(MainWindowTest, RestoringFromMinimisedLaysTheWindowOut)
{
    window->show();
    window->handOffCheck();
    PictureButton* play = ctx().view.BTN_PLAY;
    const QRect place = play->geometry();
    window->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMinimized());
    play->move(0, 0);  // somewhere the layout would never put it
    window->showNormal();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window->isMinimized());
    EXPECT_EQ(play->geometry(), place);
    EXPECT_EQ(ctx().state.main.screen_mode, NormalWindow);
}

// On a screen of 72 dots per inch the design height is below the 500-pixel
// minimum; the start-up window keeps the minimum instead of springing back to
// the height of a layout that has not happened yet (0). The check runs in a
// child process whose offscreen screen has that density.
TEST(LowDensityScreen, StartUpWindowKeepsTheMinimumSize)
{
    if (qEnvironmentVariableIsSet("TOLVIN_LOW_DPI_CHILD")) {
        TestEnvironment env;
        auto window = env.makeMainWindow();
        ASSERT_EQ(window->logicalDpiY(), 72);
        EXPECT_EQ(window->width(), 1080);
        EXPECT_GE(window->height(), 500);
        EXPECT_GE(window->context().state.main.base_height, 500 * 20);
        EXPECT_GT(window->context().view.MoviePlayer1->height(), 0);
        EXPECT_TRUE(env.messages.empty());
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "low", "x": 0, "y": 0, "width": 1600, "height": 1000,
                   "logicalDpi": 72, "logicalBaseDpi": 72, "dpr": 1}]})");
    file.close();
    QProcess child;
    QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
    childEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    childEnv.insert(QStringLiteral("TOLVIN_LOW_DPI_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LowDensityScreen.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(MainWindowTest, ActivationBringsAnOpenDialogBack)
{
    // The folder dialog opened from the main window, then hidden behind it.
    loadFolderDialog(ctx());
    ASSERT_EQ(ctx().state.shared.pending_dialog, FolderDialogId);
    ctx().view.Form_open->hide();
    window->handOffCheck();
    EXPECT_TRUE(ctx().view.Form_open->isVisible());
    EXPECT_EQ(ctx().state.shared.pending_dialog, FolderDialogId);
    EXPECT_EQ(ctx().state.shared.previous_dialog, NoDialog);
    delete ctx().view.Form_open.data();

    ctx().state.shared.pending_dialog = NoDialog;
    loadSetupDialog(ctx());
    ASSERT_EQ(ctx().state.shared.pending_dialog, SettingsDialogId);
    ctx().view.setup->hide();
    window->handOffCheck();
    EXPECT_TRUE(ctx().view.setup->isVisible());
    EXPECT_EQ(ctx().state.shared.pending_dialog, SettingsDialogId);
    delete ctx().view.setup.data();
}

TEST_F(MainWindowTest, ActivationAfterADialogClosed)
{
    struct Case {
        const char* what;
        qint16 previous;
        bool checksFolders;
    };
    const Case cases[] = {
        {"nothing happened", NoDialog, false},
        {"settings dialog just closed", SettingsDialogId, true},
        {"folder dialog just closed", FolderDialogId, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx().state.shared.pending_dialog = NoDialog;
        ctx().state.shared.previous_dialog = c.previous;
        QDir(env.homeDir() + "/TOLVIN").removeRecursively();
        window->handOffCheck();
        EXPECT_TRUE(ctx().state.main.activated);
        EXPECT_EQ(ctx().state.shared.pending_dialog, NoDialog);
        EXPECT_EQ(ctx().state.shared.previous_dialog, NoDialog);
        // The folder check runs once, at this activation only.
        EXPECT_EQ(QDir(env.homeDir() + "/TOLVIN/CAPTURE").exists(), c.checksFolders);
        QDir(env.homeDir() + "/TOLVIN").removeRecursively();
        window->handOffCheck();
        EXPECT_FALSE(QDir(env.homeDir() + "/TOLVIN").exists());
    }
}

TEST_F(MainWindowTest, ResizeLaysOutOnlyAfterTheFirstActivation)
{
    window->show();
    const int videoWidth = ctx().view.MoviePlayer1->width();
    window->resize(1300, 600);
    EXPECT_EQ(ctx().view.MoviePlayer1->width(), videoWidth);
    window->handOffCheck();
    window->resize(1400, 700);
    EXPECT_EQ(ctx().view.MoviePlayer1->width(), 1000);
    EXPECT_EQ(ctx().view.MoviePlayer1->height(), 500);
    EXPECT_EQ(ctx().view.List3->x(), 1008 + 1);  // 20 units to the right of the video
    // Too narrow: springs back to the last complete layout.
    window->resize(1000, 700);
    EXPECT_EQ(window->width(), 1400);
    EXPECT_EQ(ctx().state.main.screen_mode, NormalWindow);
}

// Grabs the window offscreen, checks that the skin is drawn and keeps the
// picture in the build tree for a person to look at.
TEST_F(MainWindowTest, RendersBackgroundAndButtons)
{
    window->show();
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral(TOLVIN_BINARY_DIR "/main_window.png"));
    // The background behind the headings is not the window's plain white.
    EXPECT_NE(shot.pixelColor(700, 20), QColor(Qt::white));
    // Every picture button shows more than one colour.
    for (PictureButton* b : window->findChildren<PictureButton*>()) {
        if (b->isHidden()) continue;
        const QImage face = b->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < face.height(); y += 3)
            for (int x = 0; x < face.width(); x += 3) colours.insert(face.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << b->objectName().toStdString();
    }
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

// At each size the visible controls lie inside the window and none overlaps
// another; the picture is kept in the build tree for a person to look at.
TEST(MainWindowSizes, NothingOverlapsNothingIsCut)
{
    struct Case {
        const char* file;
        int width, height;
    };
    const Case cases[] = {
        {"main_1080x720.png", 1080, 720}, {"main_minimum.png", 1075, 500}, {"main_1920x1050.png", 1920, 1050}};
    test::TestEnvironment env;
    auto window = env.makeMainWindow();
    window->show();
    window->handOffCheck();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        window->resize(c.width, c.height);
        ASSERT_EQ(window->size(), QSize(c.width, c.height));
        window->grab().save(QStringLiteral(TOLVIN_BINARY_DIR "/") + QString::fromLatin1(c.file));
        QList<QWidget*> shown;
        for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden()) shown << w;
        for (QWidget* w : shown) EXPECT_TRUE(window->rect().contains(w->geometry())) << w->objectName().toStdString();
        // The clip-name label's box reaches under the bar's top edge by design;
        // its single line of text sits above the buttons.
        shown.removeOne(window->context().view.name_play);
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " / " << shown[j]->objectName().toStdString();
    }
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

// A maximised window narrower than the minimum cannot spring back: the layout
// stops at step 3 with its message and leaves the controls where they were.
// (The offscreen screen is 800 x 600, narrower than the bar needs.)
TEST(MainWindowLayoutError, MaximisedOnANarrowScreenStopsAtStepThree)
{
    test::TestEnvironment env;
    auto window = env.makeMainWindow();
    window->show();
    window->handOffCheck();
    const QRect video = window->context().view.MoviePlayer1->geometry();
    const float baseWidth = window->context().state.main.base_width;
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());
    ASSERT_FALSE(env.messages.empty());
    EXPECT_EQ(env.messages.back().text, QStringLiteral("Ser errNo=3"));
    EXPECT_EQ(env.messages.back().title, QStringLiteral("TOLVIN"));
    EXPECT_EQ(window->context().view.MoviePlayer1->geometry(), video);
    EXPECT_FLOAT_EQ(window->context().state.main.base_width, baseWidth);
}

}  // namespace
}  // namespace tolvin
