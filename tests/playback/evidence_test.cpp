// Evidence from the real main window: the marks I and O, the key E and the
// export dialog they fill, the video's context menu, and a repaired copy
// saved from it. The EXPORT folder appears only once something is exported.
#include "evidence_actions.h"
#include "export_dialog.h"
#include "picture_button.h"
#include "player_window.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace tolvin {
namespace {

class EvidenceTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 6, .fps = 10});
        const QString cut = addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 3, .fps = 10});
        QFile file(cut);
        ASSERT_TRUE(file.resize(file.size() * 2 / 3));  // a recording cut by a power loss: no index
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        evidence = window->findChild<EvidenceActions*>();
        ASSERT_NE(evidence, nullptr);
    }
    void key(int key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(key));
        settle();
    }
    QString exportFolder() const { return env.homeDir() + QStringLiteral("/TOLVIN/EXPORT"); }

    EvidenceActions* evidence = nullptr;
};

TEST_F(EvidenceTest, MarksSetTheStretchTheExportDialogOffersAndExports)
{
    struct Case {
        bool marks;
        double from, to;
    };
    for (const Case c : {Case{false, 0, 0}, Case{true, 2.0, 4.0}}) {
        SCOPED_TRACE(c.marks ? "between the marks" : "the whole clip");
        window->activateWindow();  // back from the dialog
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        clickRow(0);
        settle();
        const double duration = player->Duration();
        if (c.marks) {
            loadAndPlay(0);
            advance(4.0);
            click(view().BTN_PAUSE);
            settle();
            key(Qt::Key_O);
            key(Qt::Key_Left);  // paused: one second back, twice
            key(Qt::Key_Left);
            key(Qt::Key_I);
            ASSERT_TRUE(evidence->inMark() && evidence->outMark());
        }
        key(Qt::Key_E);
        ExportDialog* dialog = evidence->exportDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("匯出片段"));
        EXPECT_NEAR(dialog->from(), c.marks ? *evidence->inMark() : 0.0, 1e-9);
        EXPECT_NEAR(dialog->to(), c.marks ? *evidence->outMark() : duration, 1e-9);
        if (c.marks) {
            EXPECT_NEAR(dialog->from(), c.from, 0.11);
            EXPECT_NEAR(dialog->to(), c.to, 0.11);
        }
        const QString expectedName = shared().clip_tag + QLatin1Char('_');
        EXPECT_TRUE(QFileInfo(dialog->outputPath()).fileName().startsWith(expectedName))
            << dialog->outputPath().toStdString();
        EXPECT_EQ(QFileInfo(dialog->outputPath()).absolutePath(), QDir(exportFolder()).absolutePath());
        EXPECT_FALSE(QFileInfo::exists(exportFolder()) && !c.marks);  // not made before the first export

        dialog->setBurnTime(false);
        EXPECT_TRUE(dialog->outputPath().endsWith(QStringLiteral(".avi")));
        const QString out = dialog->outputPath();
        ASSERT_TRUE(dialog->startExport()) << dialog->lastError().toStdString();
        TOLVIN_WAIT_TRUE(evidence->exportDialog() == nullptr, 30000);  // accepted and closed
        EXPECT_TRUE(QFileInfo(out).isFile());
        player->Stop();
        settle();
    }
    // An existing file is refused and the dialog stays open, saying why.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    key(Qt::Key_E);
    ExportDialog* dialog = evidence->exportDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setBurnTime(false);
    const QStringList before = QDir(exportFolder()).entryList(QDir::Files);
    dialog->setOutputPath(QDir(exportFolder()).filePath(before.first()));
    ASSERT_TRUE(dialog->startExport());
    TOLVIN_WAIT_TRUE(!dialog->isExporting(), 30000);
    EXPECT_TRUE(dialog->lastError().contains(QStringLiteral("已經存在")));
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files), before);
    dialog->reject();
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

TEST_F(EvidenceTest, TheDialogProposesAFreeNameShowsMarksToTheFrameAndRemembersTheKind)
{
    clickRow(0);
    settle();
    // A mark between whole seconds: three frames (10 fps) in.
    click(view().BTN_PLAY);
    click(view().BTN_PAUSE);
    settle();
    for (int i = 0; i < 3; ++i) key(Qt::Key_Period);
    key(Qt::Key_I);
    ASSERT_TRUE(evidence->inMark());
    ASSERT_NEAR(*evidence->inMark(), 0.3, 1e-6);

    key(Qt::Key_E);
    ExportDialog* dialog = evidence->exportDialog();
    ASSERT_NE(dialog, nullptr);
    auto* start = dialog->findChild<QDateTimeEdit*>(QStringLiteral("start"));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->text().endsWith(QStringLiteral(".300"))) << start->text().toStdString();
    EXPECT_TRUE(dialog->burnTime());  // the first time: "加上時間"
    const QString first = dialog->outputPath();
    dialog->reject();
    TOLVIN_WAIT_TRUE(evidence->exportDialog() == nullptr, 20000);

    // The proposed name already taken (a file, or the digest file of one): the next free one.
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
    QFile taken(first);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    window->activateWindow();  // back from the dialog
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    key(Qt::Key_E);
    dialog = evidence->exportDialog();
    ASSERT_NE(dialog, nullptr);
    const QString second = dialog->outputPath();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(second.endsWith(QStringLiteral("_2.mp4"))) << second.toStdString();

    // "原始畫質" chosen and exported: the next dialog offers it first.
    dialog->setBurnTime(false);
    const QString out = dialog->outputPath();
    EXPECT_TRUE(out.endsWith(QStringLiteral(".avi"))) << out.toStdString();
    ASSERT_TRUE(dialog->startExport()) << dialog->lastError().toStdString();
    TOLVIN_WAIT_TRUE(evidence->exportDialog() == nullptr, 30000);
    ASSERT_TRUE(QFileInfo(out).isFile());
    // The export ends with a notice naming the file, its digests in the whole text.
    EXPECT_EQ(view().name_play->text(), QStringLiteral("已匯出 ") + QFileInfo(out).fileName());
    EXPECT_TRUE(view().name_play->toolTip().contains(sha256Of(out))) << view().name_play->toolTip().toStdString();
    EXPECT_TRUE(view().name_play->toolTip().contains(sha256Of(player->FileName())));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    key(Qt::Key_E);
    dialog = evidence->exportDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->burnTime());
    dialog->reject();
}

TEST_F(EvidenceTest, TheVideosMenuOffersARepairOnlyForACutClip)
{
    struct Case {
        int row;
        bool repair;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.row);
        clickRow(c.row);
        settle();
        std::unique_ptr<QMenu> menu(evidence->makeContextMenu(player));
        const QList<QAction*> actions = menu->actions();
        // then a separator, the "連續播放" and GPS overlay switches, the camera
        // views, "行車時間軸", "行車地圖" and the masks' two
        QStringList texts;
        for (const QAction* a : actions) texts << a->text();
        ASSERT_EQ(texts.size(), 13) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(texts.mid(5), (QStringList{"切換鏡頭畫面", "切換主鏡頭", "後鏡頭左右翻轉", "子畫面移到下一個角落",
                                             "行車時間軸", "行車地圖", "加上遮蔽…", "建議遮蔽…"}));
        EXPECT_EQ(actions[0]->text(), QStringLiteral("匯出片段…"));
        EXPECT_TRUE(actions[0]->isEnabled());
        EXPECT_EQ(actions[1]->text(), QStringLiteral("儲存修復檔…"));
        EXPECT_EQ(actions[1]->isEnabled(), c.repair);
    }
    const QString target = env.path(QStringLiteral("fixed.avi"));
    evidence->setRepairTarget(target);
    evidence->saveRepairedCopy();
    ASSERT_NE(evidence->repairProgress(), nullptr);
    TOLVIN_WAIT_TRUE(evidence->repairProgress() == nullptr, 30000);
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_TRUE(env.messages.empty());
    // A notice names the file written, with its digest.
    EXPECT_EQ(view().name_play->text(), QStringLiteral("已儲存修復檔 fixed.avi"));
    EXPECT_TRUE(view().name_play->toolTip().contains(sha256Of(target))) << view().name_play->toolTip().toStdString();
    EXPECT_TRUE(QFileInfo(target + QStringLiteral(".sha256")).isFile());
    const double cutLength = player->Duration();
    player->setFileName(target);
    settle();
    EXPECT_NEAR(player->Duration(), cutLength, 1e-9);
}

}  // namespace
}  // namespace tolvin
