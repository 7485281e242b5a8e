// The road of a typical use through the real program in a real X window: the
// open button and the folder dialog walked by keyboard and mouse to a folder of
// real recorder clips, loading, play, pause, one-second steps, seeking on the
// slider, a snapshot, a thirty-frame capture, the end of the clip, the settings
// dialog with its save-root picker, and a restart in the same surroundings;
// then the damaged and empty recordings, and the card played as one trip. The video control is the real FFmpeg
// one, timed by a stepped clock; one more road plays on the clock the program
// ships with (the sound device's, or the wall clock). Checks read what the
// user sees: labels, list rows, the screen, files on disk.
#include "capture.h"
#include "desktop_user.h"
#include "ffmpeg_movie_player.h"
#include "folder_dialog.h"
#include "main_window.h"
#include "picture_button.h"
#include "selection_slider.h"
#include "setup_dialog.h"
#include "test_environment.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

// Readable gtest output for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace tolvin {
namespace {

using test::activate;
using test::click;
using test::saveScreenshot;
using test::waitActive;
using test::waitUntil;

constexpr int kPresentTimeoutMs = 10000;  // bound on waiting for the decoder thread
constexpr int kDialogGuardMs = 60000;  // a dialog wait still running after this is ended
constexpr double kClockStep = 1.0 / 120;  // seconds of the stepped clock per step

// The recorder's card as the user finds it: clips in SDCARD/MOVIE.
const QString kCard = QStringLiteral("work/SDCARD");
const QString kMovie = QStringLiteral("work/SDCARD/MOVIE");
const QString kNewRoot = QStringLiteral("work/USB_DISK");

struct ClipFile {
    QString name;
    QDate day;  // last modified, local time: the end of the recording
    QTime time;
    bool readOnly;
    QString dateText;  // the playlist's date cell
};

// 00000001.AVI is 2.1 s long (2 whole seconds), so its recording starts at
// 2012-12-31 23:59:59 and a second into it the names carry over the year.
const std::vector<ClipFile>& clipFiles()
{
    static const std::vector<ClipFile> files{
        {QStringLiteral("00000001.AVI"), {2013, 1, 1}, {0, 0, 1}, false, QStringLiteral("2013/01/01")},
        {QStringLiteral("00000002.AVI"), {2012, 6, 25}, {14, 30, 10}, true, QStringLiteral("2012/06/25")},
        {QStringLiteral("00000003.AVI"), {2012, 2, 29}, {23, 59, 0}, false, QStringLiteral("2012/02/29")},
        {QStringLiteral("00000004.AVI"), {2012, 3, 1}, {0, 0, 30}, false, QStringLiteral("2012/03/01")},
        {QStringLiteral("00000005.AVI"), {2011, 12, 31}, {8, 0, 0}, false, QStringLiteral("2011/12/31")},
    };
    return files;
}

// Whole seconds as the player writes them: "MM:SS".
QString minutesAndSeconds(int seconds)
{
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

// A position in whole seconds: nearest, a half to the even neighbour.
int roundHalfEven(double seconds) { return static_cast<int>(std::nearbyint(seconds)); }

// A widget and its window, for failure messages.
std::string describe(const QWidget* w)
{
    if (!w) return "nothing";
    return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " in " +
           w->window()->objectName().toStdString();
}

// The member of a two-member button group that is on the screen.
PictureButton* shownMember(const ButtonGroup& group)
{
    for (PictureButton* member : group)
        if (member->isVisible()) return member;
    return nullptr;
}

// Pixels that read as the playlist's red kind text.
int redPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++count;
        }
    return count;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList frameFileNames()
{
    QStringList names;
    for (int i = 1; i <= 30; ++i) names << QString::number(i) + QStringLiteral(".bmp");
    names.sort();
    return names;
}

class Road : public ::testing::Test {
protected:
    // What one position report left on the screen, read right after the
    // window's own handlers ran.
    struct Report {
        QString clip;  // the file name of the clip in the control
        double position;
        int slider;
        QString label;
        bool capturing;
        int captureCount;
        double wall;  // real time of the report, seconds on m_wall
    };

    void SetUp() override
    {
        const QString media = test::sharedMediaDir();
        if (media.isEmpty())
            TOLVIN_SKIP_OR_FAIL(
                "no shared sample folder (../shared/media): the road is walked on the real recorder clips");
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the road runs in a real X window";

        for (const QString& folder : {kMovie, kCard + QStringLiteral("/EVENT"), kNewRoot})
            ASSERT_TRUE(QDir().mkpath(m_env.path(folder)));
        for (const ClipFile& clip : clipFiles()) {
            const QString target = movie(clip.name);
            const QString source = media + QStringLiteral("/dashcam_named/") + clip.name;
            ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime(clip.day, clip.time), QFileDevice::FileModificationTime));
            file.close();
            if (clip.readOnly) {
                ASSERT_TRUE(
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            }
        }
        openWindow();
    }

    void TearDown() override
    {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts the program in the test's surroundings: a main window around the
    // FFmpeg video control on a fresh stepped clock (or, with `shippingClock`,
    // on the program's own clock), shown and active.
    void openWindow(bool shippingClock = false)
    {
        m_clock = shippingClock ? nullptr : std::make_shared<ManualClock>();
        m_player = new FfmpegMoviePlayer(nullptr, m_clock);
        m_window = m_env.makeMainWindow(m_player);
        m_reports.clear();
        m_ended = 0;
        // Connected after the window's handlers, so these see their outcome.
        QObject::connect(m_player, &MoviePlayer::PositionChanged, m_window.get(),
                         [this](double position) { onReport(position); });
        QObject::connect(m_player, &MoviePlayer::PlaybackEnded, m_window.get(), [this] { ++m_ended; });
        m_window->show();
        ASSERT_TRUE(activate(m_window.get()));
    }

    // Ends the program and starts it again in the same surroundings.
    void restart(bool shippingClock = false)
    {
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        openWindow(shippingClock);
    }

    void onReport(double position)
    {
        const MainState& st = ctx().state.main;
        const int count = st.capture_count;
        m_reports.push_back({QFileInfo(m_player->FileName()).fileName(), position, view().SLIDER1->value(),
                             view().Label1->text(), st.capture_running, count, m_wall.elapsed() / 1000.0});
        // The frame a running capture has just written is the one on the screen.
        if (st.capture_running && count > 0) {
            EXPECT_TRUE(waitForSavedFrames(ctx(), kPresentTimeoutMs));  // written by the writer thread
            const QImage written(QDir(shared().burst_target_dir).filePath(QStringLiteral("%1.bmp").arg(count)), "BMP");
            m_captureDifference[count] = test::imageDifference(written, m_player->CurrentImage());
        }
    }

    MainContext& ctx() { return m_window->context(); }
    MainView& view() { return m_window->context().view; }
    SharedState& shared() { return m_window->context().state.shared; }
    MainState& state() { return m_window->context().state.main; }
    QString movie(const QString& name = {}) const
    {
        return name.isEmpty() ? m_env.path(kMovie) : m_env.path(kMovie) + QLatin1Char('/') + name;
    }
    QString shown(const QString& relative) const { return QDir::toNativeSeparators(m_env.path(relative)); }
    QString label() const { return m_window->context().view.Label1->text(); }

    // ---- the stepped clock ----

    // The snapshots and capture frames queued so far are written by the
    // writer thread and their outcome told.
    void written()
    {
        ASSERT_TRUE(waitForSavedFrames(ctx(), kPresentTimeoutMs));
        QCoreApplication::processEvents();
    }

    // Lets the control show the outcome of the latest load or seek.
    void settle()
    {
        EXPECT_TRUE(m_player->presentDueFrames(kPresentTimeoutMs));
        QCoreApplication::processEvents();
    }
    // Moves the clock on by `seconds` in small steps, the control presenting
    // what is due after each.
    void advance(double seconds)
    {
        advanceUntil([] { return false; }, seconds);
    }
    // Moves the clock on in small steps until `done()` holds, at most `limit`
    // seconds. Returns whether it holds.
    bool advanceUntil(const std::function<bool()>& done, double limit)
    {
        for (double t = 0; t < limit - 1e-9; t += kClockStep) {
            if (done()) return true;
            m_clock->advance(kClockStep);
            if (!m_player->presentDueFrames(kPresentTimeoutMs)) {
                ADD_FAILURE() << "the decoder delivered nothing within " << kPresentTimeoutMs << " ms";
                return false;
            }
        }
        QCoreApplication::processEvents();
        return done();
    }

    // ---- dialogs ----

    FolderDialog* folderDialog() { return qobject_cast<FolderDialog*>(view().Form_open.data()); }
    SetupDialog* setupDialog() { return qobject_cast<SetupDialog*>(view().setup.data()); }
    template <class T>
    static T* child(QWidget* dialog, const char* name)
    {
        T* found = dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Clicks `button`, whose handler waits for the folder dialog to close,
    // and runs `inside` during that wait, once the dialog is up and active.
    // A dialog that `inside` leaves open (a failed check) is cancelled, and so
    // is one still open after kDialogGuardMs, so the wait always ends.
    void whileDialogWaits(QWidget* button, const std::function<void()>& inside)
    {
        bool ran = false;
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            if (FolderDialog* d = folderDialog()) d->cancel();
        });
        guard.start(kDialogGuardMs);
        QTimer::singleShot(0, m_window.get(), [&] {
            ran = true;
            [&] {
                ASSERT_TRUE(waitUntil([&] { return folderDialog() != nullptr; })) << "no folder dialog";
                ASSERT_TRUE(waitActive(folderDialog()));
                inside();
            }();
            if (FolderDialog* d = folderDialog()) {
                ADD_FAILURE() << "the folder dialog was left open";
                d->cancel();
            }
        });
        click(button);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(guardFired) << "the dialog wait did not end";
    }

    // The entry of the folder dialog's folder list that reads `name`.
    QListWidgetItem* dirEntry(const QString& name)
    {
        auto* dir1 = child<QListWidget>(folderDialog(), "Dir1");
        for (int i = 0; dir1 && i < dir1->count(); ++i)
            if (dir1->item(i)->text().trimmed() == name) return dir1->item(i);
        ADD_FAILURE() << "no folder entry " << name.toStdString();
        return nullptr;
    }
    // With the keyboard: Tab from the drive list to the folder list, the
    // arrow keys down to the entry `name`, Enter.
    void enterByKeys(const QString& name)
    {
        auto* dir1 = child<QListWidget>(folderDialog(), "Dir1");
        ASSERT_NE(dir1, nullptr);
        if (QApplication::focusWidget() != dir1) test::pressKey(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), dir1)
            << "Tab does not reach the folder list: the focus is on " << describe(QApplication::focusWidget());
        QListWidgetItem* wanted = dirEntry(name);
        ASSERT_NE(wanted, nullptr);
        for (int i = 0; i < dir1->count() && dir1->currentItem() != wanted; ++i) test::pressKey(Qt::Key_Down);
        ASSERT_EQ(dir1->currentItem(), wanted);
        test::pressKey(Qt::Key_Return);
    }
    // With the mouse: a double click on the entry `name`.
    void enterByDoubleClick(const QString& name)
    {
        auto* dir1 = child<QListWidget>(folderDialog(), "Dir1");
        QListWidgetItem* item = dirEntry(name);
        ASSERT_TRUE(dir1 && item);
        dir1->scrollToItem(item);
        test::doubleClick(dir1->viewport(), dir1->visualItemRect(item).center());
    }

    // The open button, the clip picker walked to the clip folder (the card by
    // the keyboard, MOVIE by a double click), checked, and "確定".
    void openClipFolder(const QString& screenshotName = {})
    {
        ASSERT_EQ(shownMember(view().btn_open), view().btn_open[0]);
        whileDialogWaits(view().btn_open[0], [&] {
            FolderDialog* dialog = folderDialog();
            EXPECT_EQ(shared().pending_dialog, FolderDialogId);
            EXPECT_EQ(shared().previous_dialog, NoDialog);
            EXPECT_FALSE(view().List3->isEnabled());
            EXPECT_EQ(dialog->folder(), shown(QStringLiteral("work")));  // starts at the working folder

            enterByKeys(QStringLiteral("SDCARD"));
            EXPECT_EQ(dialog->folder(), shown(kCard));
            EXPECT_EQ(view().List3->topLevelItemCount(), 0);
            enterByDoubleClick(QStringLiteral("MOVIE"));
            EXPECT_EQ(dialog->folder(), shown(kMovie));
            expectRows();
            EXPECT_FALSE(view().List3->isEnabled());
            if (!screenshotName.isEmpty()) saveScreenshot(screenshotName);
            click(child<QPushButton>(dialog, "btn_load_cancel"));  // "確定"
        });
        EXPECT_EQ(view().Form_open, nullptr);
        EXPECT_TRUE(view().List3->isEnabled());
        EXPECT_EQ(shared().pending_dialog, NoDialog);
    }

    // The playlist as the user reads it: one row per clip with its kind,
    // date and name, the kind of the write-protected clip in red.
    void expectRows()
    {
        QTreeWidget* list = view().List3;
        const auto& files = clipFiles();
        ASSERT_EQ(list->topLevelItemCount(), int(files.size()));
        const QImage seen = test::grabWidget(list->viewport());
        for (int r = 0; r < int(files.size()); ++r) {
            SCOPED_TRACE(files[r].name.toStdString());
            QTreeWidgetItem* row = list->topLevelItem(r);
            EXPECT_EQ(row->text(0), files[r].readOnly ? QStringLiteral("E") : QStringLiteral("N"));
            EXPECT_EQ(row->text(1), files[r].dateText);
            EXPECT_EQ(row->text(2), files[r].name);
            const QRect rowRect = list->visualItemRect(row);
            const QRect kindCell(list->header()->sectionViewportPosition(0), rowRect.y(), list->columnWidth(0),
                                 rowRect.height());
            const int red = redPixels(seen.copy(kindCell));
            if (files[r].readOnly) {
                EXPECT_GT(red, 3) << "the kind is not drawn in red";
            } else {
                EXPECT_EQ(red, 0);
            }
        }
    }

    // A click on row `row` of the playlist, then the control shows the clip.
    void clickRow(int row)
    {
        QTreeWidget* list = view().List3;
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        list->scrollToItem(item);
        click(list->viewport(), list->visualItemRect(item).center());
        settle();
    }

    // The time label and the path label after loading clip `name` whose
    // length shows as `total`.
    void expectLoaded(const QString& name, const QString& total)
    {
        EXPECT_EQ(label(), QStringLiteral("00:00/") + total);
        EXPECT_EQ(view().name_play->text(), QDir::toNativeSeparators(movie(name)));
        EXPECT_TRUE(view().List3->isEnabled());
    }

    // Mouse over the position slider at `fraction` of its width, then a click
    // there: the click seeks to the second under the mouse.
    void clickSlider(double fraction)
    {
        SelectionSlider* slider = view().SLIDER1;
        const QPoint at(qRound(fraction * (slider->width() - 1)), slider->height() / 2);
        test::hover(slider, at);
        click(slider, at);
        settle();
    }

    // Each report since `from` moved the slider to the reported second and
    // wrote it, with the total `total`, into the time label.
    void expectDisplayFollowed(size_t from, const QString& total, int maximum)
    {
        for (size_t i = from; i < m_reports.size(); ++i) {
            const Report& r = m_reports[i];
            SCOPED_TRACE(testing::Message() << "report at " << r.position << " s");
            EXPECT_EQ(r.slider, std::clamp(roundHalfEven(r.position), 0, maximum));
            EXPECT_EQ(r.label, minutesAndSeconds(r.slider) + QLatin1Char('/') + total);
        }
    }

    // The video picture as the screen shows it.
    QImage shownPicture()
    {
        const QRect picture = m_player->pictureRect();
        EXPECT_FALSE(picture.isEmpty());
        return test::grabScreen(QRect(m_player->mapToGlobal(picture.topLeft()), picture.size()))
            .convertToFormat(QImage::Format_RGB32);
    }

    void expectNoMessages()
    {
        for (const Message& m : m_env.messages) ADD_FAILURE() << "message box: " << m.text.toStdString();
    }

    QString saveFolder(const QString& root, const QString& sub) const
    {
        return root + QStringLiteral("/TOLVIN/") + sub;
    }

    test::TestEnvironment m_env;
    std::shared_ptr<ManualClock> m_clock;
    FfmpegMoviePlayer* m_player = nullptr;  // owned by the window
    std::unique_ptr<MainWindow> m_window;
    std::vector<Report> m_reports;
    QElapsedTimer m_wall = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    int m_ended = 0;
    std::map<int, double> m_captureDifference;  // capture frame number -> file against the shown frame
};

TEST_F(Road, TypicalUseFromTheOpenButtonToARestart)
{
    const QString home = m_env.homeDir();
    saveScreenshot(QStringLiteral("00_started"));

    // 1, 2: the open button, the clip picker walked to the clips, "確定".
    openClipFolder(QStringLiteral("01_list_filled"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_player->FileName().isEmpty());  // nothing to move after the dialog

    // 3: a click on the first row loads 00000001.AVI (2.1 s).
    clickRow(0);
    expectLoaded(QStringLiteral("00000001.AVI"), QStringLiteral("00:02"));
    EXPECT_EQ(view().SLIDER1->maximum(), 2);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(state().play_state, Stopped);
    ASSERT_GT(m_player->Duration(), 2.0) << m_player->lastError().toStdString();

    // 4: play; the playlist and the open button are locked.
    click(view().BTN_PLAY);
    EXPECT_EQ(state().play_state, Playing);
    EXPECT_FALSE(view().List3->isEnabled());
    EXPECT_EQ(shownMember(view().btn_open), view().btn_open[1]);

    // 5: the reports move the slider and rewrite the label.
    advance(1.25);
    ASSERT_GE(m_reports.size(), 30u);
    expectDisplayFollowed(0, QStringLiteral("00:02"), 2);
    EXPECT_EQ(view().SLIDER1->value(), 1);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));
    EXPECT_EQ(view().SLIDER1->selLength(), 1);
    saveScreenshot(QStringLiteral("02_playing"));

    // Pause: the clock runs on, the picture and the label stay.
    click(view().BTN_PAUSE);
    EXPECT_EQ(state().play_state, Paused);
    const double pausedAt = m_player->CurrentPosition();
    const size_t reportsAtPause = m_reports.size();
    advance(0.5);
    EXPECT_EQ(m_reports.size(), reportsAtPause);
    EXPECT_EQ(m_player->CurrentPosition(), pausedAt);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));
    saveScreenshot(QStringLiteral("03_paused"));

    // One second back, one second forward.
    click(view().BTN_position_1);
    settle();
    EXPECT_NEAR(m_player->CurrentPosition(), pausedAt - 1, 0.1);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:02"));
    click(view().BTN_position_2);
    settle();
    EXPECT_NEAR(m_player->CurrentPosition(), pausedAt, 0.1);
    EXPECT_EQ(view().SLIDER1->value(), 1);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));

    // Seeking by clicking the slider: its left end is second 0, three
    // quarters along second 1 (the clip has two).
    clickSlider(0.02);
    EXPECT_EQ(m_player->CurrentPosition(), 0.0);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:02"));
    const QImage pictureAtZero = shownPicture();
    click(view().BTN_position_1);  // within the first second: nothing
    settle();
    EXPECT_EQ(m_player->CurrentPosition(), 0.0);
    clickSlider(0.75);
    EXPECT_NEAR(m_player->CurrentPosition(), 1.0, 0.07);
    EXPECT_LE(m_player->CurrentPosition(), 1.0);
    EXPECT_EQ(view().SLIDER1->value(), 1);
    EXPECT_EQ(view().SLIDER1->toolTip(), QStringLiteral("00:01/00:02"));
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));
    EXPECT_EQ(state().play_state, Paused);

    // 6a: a snapshot, named after the loaded clip's tag and the recording time
    // at the slider's second: 2012-12-31 23:59:59 + 1 s.
    click(shownMember(view().btn_shot));
    written();
    const QString shotFolder = saveFolder(home, QStringLiteral("CAPTURE"));
    const QString shotName = QStringLiteral("File_00000001_2013-01-01_00_00_00_0.bmp");
    EXPECT_EQ(entries(shotFolder), QStringList{shotName});
    {
        const QImage saved(shotFolder + QLatin1Char('/') + shotName, "BMP");
        ASSERT_EQ(saved.size(), QSize(1920, 1080));
        EXPECT_EQ(test::imageDifference(saved, m_player->CurrentImage()), 0.0) << "not the frame the control holds";
        // The picture on the screen is that frame, scaled into the video area,
        // and not the one shown at second 0.
        const QImage onScreen = shownPicture();
        const QImage scaled = saved.scaled(onScreen.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = test::imageDifference(onScreen, scaled);
        EXPECT_LT(difference, 4.0) << "the snapshot is not what the screen shows";
        EXPECT_GT(test::imageDifference(pictureAtZero, scaled), difference + 4.0) << "the screen shows second 0";
    }

    // 6b: back to second 0 and a thirty-frame capture: 0.3 speed, the next
    // thirty reports each write one frame, the thirty-first ends it.
    clickSlider(0.02);
    ASSERT_EQ(m_player->CurrentPosition(), 0.0);
    const QString captureFolder = saveFolder(home, QStringLiteral("CAPTURE_30/File_00000001/2012-12-31_23_59_59_0"));
    const size_t reportsAtCapture = m_reports.size();
    click(shownMember(view().btn_save));
    EXPECT_EQ(state().play_state, Playing);
    EXPECT_TRUE(state().capture_running);
    EXPECT_DOUBLE_EQ(m_player->Rate(), 0.3);
    EXPECT_TRUE(QFileInfo(captureFolder).isDir());
    EXPECT_EQ(shared().burst_target_dir, QDir::toNativeSeparators(captureFolder));
    ASSERT_TRUE(advanceUntil([&] { return !state().capture_running; }, 31 / 30.0 / 0.3 + 1));
    EXPECT_DOUBLE_EQ(m_player->Rate(), 1.0);
    EXPECT_EQ(entries(captureFolder), frameFileNames());
    ASSERT_EQ(m_reports.size() - reportsAtCapture, 31u);
    for (size_t i = reportsAtCapture; i < m_reports.size(); ++i) {
        const Report& r = m_reports[i];
        const int number = int(i - reportsAtCapture) + 1;
        SCOPED_TRACE(testing::Message() << "report " << number << " at " << r.position << " s");
        if (number > 1) {
            EXPECT_GT(r.position, m_reports[i - 1].position);  // successive frames
        }
        EXPECT_EQ(r.capturing, number <= 30);
        if (number <= 30) {
            EXPECT_EQ(r.captureCount, number);  // one frame per report
        }
        EXPECT_EQ(r.label, QStringLiteral("00:00/00:02"));  // the label rests while capturing
        EXPECT_EQ(r.slider, roundHalfEven(r.position));
    }
    ASSERT_EQ(m_captureDifference.size(), 30u);
    for (const auto& [frame, difference] : m_captureDifference)
        EXPECT_EQ(difference, 0.0) << frame << ".bmp is not the frame shown when it was written";
    EXPECT_TRUE(QImage(captureFolder + QStringLiteral("/30.bmp"), "BMP").size() == QSize(1920, 1080));
    saveScreenshot(QStringLiteral("04_after_capture"));

    // 7: played to the end at normal speed: rewound, the playlist takes clicks
    // again, the label shows the rewound picture's time and the open button
    // stays locked.
    const size_t reportsAfterCapture = m_reports.size();
    ASSERT_TRUE(advanceUntil([&] { return m_ended > 0; }, 2.0));
    EXPECT_EQ(m_ended, 1);
    expectDisplayFollowed(reportsAfterCapture, QStringLiteral("00:02"), 2);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(view().SLIDER1->selLength(), 0);
    EXPECT_TRUE(view().List3->isEnabled());
    EXPECT_EQ(m_reports.back().label, QStringLiteral("00:02/00:02"));
    EXPECT_EQ(label(), QStringLiteral("00:00/00:02"));
    EXPECT_EQ(state().play_state, Playing);
    EXPECT_EQ(shownMember(view().btn_open), view().btn_open[1]);
    saveScreenshot(QStringLiteral("05_end_of_clip"));

    // Stop, then the settings dialog: browse to a new save root and leave.
    click(view().BTN_STOP);
    EXPECT_EQ(state().play_state, Stopped);
    EXPECT_EQ(shownMember(view().btn_open), view().btn_open[0]);
    click(shownMember(view().btn_setup));
    SetupDialog* setup = setupDialog();
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(waitActive(setup));
    QLabel* rootLabel = child<QLabel>(setup, "Label1");
    ASSERT_NE(rootLabel, nullptr);
    EXPECT_EQ(rootLabel->text(), QDir::toNativeSeparators(home));
    const QString newRoot = shown(kNewRoot);
    whileDialogWaits(child<QPushButton>(setup, "Command1"), [&] {  // "流覽"
        EXPECT_EQ(shared().previous_dialog, SettingsDialogId);
        enterByKeys(QStringLiteral("USB_DISK"));
        EXPECT_EQ(rootLabel->text(), newRoot);
        EXPECT_EQ(view().List3->topLevelItemCount(), 0);  // the picker empties the playlist
        saveScreenshot(QStringLiteral("06_save_root_picker"));
        click(child<QPushButton>(folderDialog(), "btn_load_cancel"));
    });
    EXPECT_EQ(rootLabel->text(), newRoot);
    EXPECT_EQ(shared().pending_dialog, SettingsDialogId);
    click(child<QPushButton>(setup, "Command2"));  // "離開"
    EXPECT_EQ(view().setup, nullptr);
    QFile ini(QDir(m_env.programDir()).filePath(QStringLiteral("TOLVIN.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), newRoot.toLocal8Bit() + "\r\n");
    ini.close();
    // The main window, active again, makes the save folders under the new root.
    ASSERT_TRUE(activate(m_window.get()));
    EXPECT_TRUE(waitUntil([&] {
        return QFileInfo(saveFolder(newRoot, QStringLiteral("CAPTURE"))).isDir() &&
               QFileInfo(saveFolder(newRoot, QStringLiteral("CAPTURE_30"))).isDir();
    }));
    EXPECT_EQ(shared().pending_dialog, NoDialog);
    EXPECT_EQ(shared().previous_dialog, NoDialog);
    expectNoMessages();

    // A restart in the same surroundings keeps the save root, and a snapshot
    // goes under it.
    restart();
    EXPECT_EQ(shared().save_root, newRoot);
    click(shownMember(view().btn_setup));
    ASSERT_NE(setupDialog(), nullptr);
    ASSERT_TRUE(waitActive(setupDialog()));
    EXPECT_EQ(child<QLabel>(setupDialog(), "Label1")->text(), newRoot);
    saveScreenshot(QStringLiteral("07_settings_after_restart"));
    click(child<QPushButton>(setupDialog(), "Command2"));
    ASSERT_TRUE(activate(m_window.get()));
    EXPECT_TRUE(QFileInfo(saveFolder(newRoot, QStringLiteral("CAPTURE"))).isDir());
    EXPECT_TRUE(QFileInfo(saveFolder(newRoot, QStringLiteral("CAPTURE_30"))).isDir());

    openClipFolder();
    ASSERT_FALSE(HasFatalFailure());
    clickRow(0);
    click(view().BTN_PLAY);
    advance(0.4);
    click(view().BTN_PAUSE);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    click(shownMember(view().btn_shot));
    written();
    EXPECT_EQ(entries(saveFolder(newRoot, QStringLiteral("CAPTURE"))),
              QStringList{QStringLiteral("File_00000001_2012-12-31_23_59_59_0.bmp")});
    EXPECT_EQ(entries(shotFolder), QStringList{shotName});  // the old root got nothing more
    expectNoMessages();
}

// The cut recordings, the one whose header was never finished, and the empty
// file load with sane lengths, play to their end or refuse to play, and leave
// the player usable for a good clip.
TEST_F(Road, DamagedAndEmptyRecordingsLeaveThePlayerUsable)
{
    openClipFolder();
    ASSERT_FALSE(HasFatalFailure());

    // 00000003.AVI (cut, stale sizes) and 00000004.AVI (cut, no length in the
    // header): about 1.17 s can be read.
    for (int row : {2, 3}) {
        const QString name = clipFiles()[row].name;
        SCOPED_TRACE(name.toStdString());
        clickRow(row);
        const double length = m_player->Duration();
        EXPECT_GT(length, 0.9);
        EXPECT_LT(length, 1.3);
        expectLoaded(name, QStringLiteral("00:01"));
        EXPECT_EQ(view().SLIDER1->maximum(), 1);
        click(view().BTN_PLAY);
        EXPECT_EQ(state().play_state, Playing);
        const size_t from = m_reports.size();
        m_ended = 0;
        ASSERT_TRUE(advanceUntil([&] { return m_ended > 0; }, 3.0)) << "never reached the end";
        EXPECT_GE(m_reports.size() - from, 25u);
        expectDisplayFollowed(from, QStringLiteral("00:01"), 1);
        EXPECT_LE(m_reports.back().position, length);
        EXPECT_EQ(view().SLIDER1->value(), 0);
        EXPECT_TRUE(view().List3->isEnabled());
        saveScreenshot(QStringLiteral("10_damaged_") + name.left(8) + QStringLiteral("_ended"));
    }
    click(view().BTN_STOP);

    // 00000005.AVI (empty): no length, said where the path would be; the play
    // button does nothing.
    clickRow(4);
    EXPECT_EQ(m_player->Duration(), 0.0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:00"));
    EXPECT_EQ(view().name_play->text(), QStringLiteral("無法開啟 00000005.AVI：檔案是空的"));
    EXPECT_TRUE(view().List3->isEnabled());
    click(view().BTN_PLAY);
    EXPECT_EQ(state().play_state, Stopped);
    EXPECT_TRUE(view().List3->isEnabled());
    EXPECT_EQ(shownMember(view().btn_open), view().btn_open[0]);

    // 00000002.AVI (write-protected, 0.4 s, whole length 0) plays to its end.
    clickRow(1);
    expectLoaded(QStringLiteral("00000002.AVI"), QStringLiteral("00:00"));
    click(view().BTN_PLAY);
    EXPECT_EQ(state().play_state, Playing);
    m_ended = 0;
    const size_t from = m_reports.size();
    EXPECT_TRUE(advanceUntil([&] { return m_ended > 0; }, 1.5));
    EXPECT_GE(m_reports.size() - from, 10u);
    for (size_t i = from; i < m_reports.size(); ++i) EXPECT_EQ(m_reports[i].label, QStringLiteral("00:00/00:00"));

    // And the good clip still plays.
    clickRow(0);
    expectLoaded(QStringLiteral("00000001.AVI"), QStringLiteral("00:02"));
    EXPECT_EQ(view().SLIDER1->maximum(), 2);
    click(view().BTN_PLAY);
    advance(1.1);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));
    saveScreenshot(QStringLiteral("11_good_clip_after_damaged"));
    click(view().BTN_STOP);
    EXPECT_EQ(state().play_state, Stopped);
    expectNoMessages();
}

// "連續播放" switched on from the picture's context menu: the card's
// recordings play one after another (a 1080p clip, a VGA one, the two cut
// ones) and the trip ends before the empty file, as a clip's end does, the
// notice under the picture naming the empty file it passed over. The time
// label and the path follow each clip; the key L switches it off.
TEST_F(Road, ATripPlaysTheCardsRecordingsOneAfterAnother)
{
    openClipFolder();
    ASSERT_FALSE(HasFatalFailure());
    clickRow(0);
    expectLoaded(QStringLiteral("00000001.AVI"), QStringLiteral("00:02"));

    test::rightClick(view().MoviePlayer1);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
        << "no context menu on the picture";
    QAction* trip = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("連續播放")) trip = action;
    ASSERT_NE(trip, nullptr);
    EXPECT_FALSE(trip->isChecked());
    saveScreenshot(QStringLiteral("13_trip_menu"));
    click(menu, menu->actionGeometry(trip).center());
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(ctx().continuousPlay);
    EXPECT_EQ(m_player->NextFileName(), movie(QStringLiteral("00000002.AVI")));

    std::map<QString, QString> seenTotals;  // clip -> the total its reports showed
    QObject::connect(m_player, &MoviePlayer::ClipAdvanced, m_window.get(), [&] {
        if (QFileInfo(m_player->FileName()).fileName() == QStringLiteral("00000002.AVI"))
            saveScreenshot(QStringLiteral("14_trip_into_the_vga_clip"));
    });
    click(view().BTN_PLAY);
    ASSERT_TRUE(advanceUntil([&] { return m_ended > 0; }, 8.0)) << "the trip never ended";

    // Every clip that opens, in order, each from its first frame.
    QStringList order;
    for (size_t i = 0; i < m_reports.size(); ++i) {
        const Report& r = m_reports[i];
        if (order.isEmpty() || order.back() != r.clip) {
            order << r.clip;
            if (i > 0) {
                EXPECT_EQ(r.position, 0.0) << r.clip.toStdString() << " did not start at its first frame";
            }
        } else {
            EXPECT_GT(r.position, m_reports[i - 1].position) << r.clip.toStdString();
        }
        seenTotals[r.clip] = r.label.mid(r.label.indexOf(QLatin1Char('/')) + 1);
    }
    EXPECT_EQ(order, (QStringList{"00000001.AVI", "00000002.AVI", "00000003.AVI", "00000004.AVI"}));
    EXPECT_EQ(seenTotals[QStringLiteral("00000001.AVI")], QStringLiteral("00:02"));
    EXPECT_EQ(seenTotals[QStringLiteral("00000002.AVI")], QStringLiteral("00:00"));
    EXPECT_EQ(seenTotals[QStringLiteral("00000004.AVI")], QStringLiteral("00:01"));
    EXPECT_EQ(m_ended, 1);
    // The trip ended on the last clip that opens, as its end would, and
    // says which clip it passed over.
    EXPECT_EQ(view().name_play->text(), QStringLiteral("已略過無法播放的 00000005.AVI：檔案是空的"));
    EXPECT_EQ(view().List3->indexOfTopLevelItem(view().List3->currentItem()), 3);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:01"));
    EXPECT_TRUE(view().List3->isEnabled());

    ASSERT_TRUE(activate(m_window.get()));  // Xvfb has no window manager to give the focus back after the menu
    test::pressKey(Qt::Key_L);
    EXPECT_FALSE(ctx().continuousPlay);
    EXPECT_EQ(m_player->NextFileName(), QString());
    click(view().BTN_STOP);
    expectNoMessages();
}

// The clock the program ships with: the sound device's while one plays the
// clip's sound, else the wall clock. Nothing steps it; the bounds leave room
// for a loaded machine.
TEST_F(Road, PlaysOnTheShippingClockLikeTheUserSeesIt)
{
    restart(/*shippingClock=*/true);
    openClipFolder();
    ASSERT_FALSE(HasFatalFailure());
    clickRow(0);  // 00000001.AVI, 2.1 s, sound at 32 kHz
    expectLoaded(QStringLiteral("00000001.AVI"), QStringLiteral("00:02"));
    const double length = m_player->Duration();

    QElapsedTimer wall;
    wall.start();
    click(view().BTN_PLAY);
    EXPECT_EQ(state().play_state, Playing);
    // Half a second in, a pause: the picture and label stay while real time runs on.
    ASSERT_TRUE(waitUntil([&] { return !m_reports.empty() && m_reports.back().position >= 0.5; }, 20000));
    click(view().BTN_PAUSE);
    const double pausedAt = m_player->CurrentPosition();
    const QString pausedLabel = label();
    const size_t reportsAtPause = m_reports.size();
    QTest::qWait(400);
    EXPECT_EQ(m_reports.size(), reportsAtPause);
    EXPECT_EQ(m_player->CurrentPosition(), pausedAt);
    EXPECT_EQ(label(), pausedLabel);

    const qint64 resumedAt = wall.elapsed();
    const size_t reportsAtResume = m_reports.size();
    click(view().BTN_PLAY);
    ASSERT_TRUE(waitUntil([&] { return m_ended > 0; }, 30000)) << "the end of the clip never came";
    const double playedSeconds = (wall.elapsed() - resumedAt) / 1000.0;
    QTest::qWait(200);  // nothing more after the end

    EXPECT_EQ(m_ended, 1);
    // Not faster than real time (the clock runs at 1x), and not stuck.
    EXPECT_GE(playedSeconds, (length - pausedAt) * 0.9);
    EXPECT_LE(playedSeconds, (length - pausedAt) * 1.0 + 10.0);  // no long stall
    // And the clock runs at X1 where it runs at all: over some 0.6 s of real
    // time the clip's time keeps up with it (a clock at half speed shows 0.5;
    // a loaded machine only makes it wait, so some stretch still shows 1).
    std::vector<test::TimedPosition> resumed;
    for (size_t i = reportsAtResume; i < m_reports.size(); ++i)
        resumed.push_back({m_reports[i].wall, m_reports[i].position});
    EXPECT_GT(test::fastestRate(resumed, 0.6), 0.8)
        << "played " << playedSeconds << " s for " << length - pausedAt << " s of clip";
    ASSERT_GE(m_reports.size(), 20u);
    for (size_t i = 1; i < m_reports.size(); ++i)
        EXPECT_GT(m_reports[i].position, m_reports[i - 1].position) << "report " << i;
    EXPECT_GE(m_reports.back().position, length - 0.1);
    expectDisplayFollowed(0, QStringLiteral("00:02"), 2);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_TRUE(view().List3->isEnabled());
    saveScreenshot(QStringLiteral("12_shipping_clock_ended"));
    expectNoMessages();
}

}  // namespace
}  // namespace tolvin
