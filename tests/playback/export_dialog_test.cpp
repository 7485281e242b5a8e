// The export dialog of the real main window while an export runs: its 取消
// button stops the export and leaves nothing behind, with the dialog ready
// for another try; the window closed mid-export (the program quitting) ends
// the export, waits for its thread and leaves no file either.
#include "evidence_actions.h"
#include "export_dialog.h"
#include "player_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace tolvin {
namespace {

constexpr int kWaitMs = 60000;  // bound on any wait for the export's thread

// Everything in `folder`, hidden files too (the export's temporary file is
// hidden), one name after another.
std::string entries(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

class ExportDialogTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        // Two minutes of clip: a whole export takes long enough to be caught running.
        addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 120, .fps = 10});
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        clickRow(0);
        settle();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_E);
        auto* evidence = window->findChild<EvidenceActions*>();
        ASSERT_NE(evidence, nullptr);
        dialog = evidence->exportDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        ASSERT_DOUBLE_EQ(dialog->to() - dialog->from(), player->Duration());  // the whole clip
        go = button(QStringLiteral("匯出"));
        cancel = button(QStringLiteral("取消"));
        ASSERT_NE(go, nullptr);
        ASSERT_NE(cancel, nullptr);
    }

    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    QString exportFolder() const { return env.homeDir() + QStringLiteral("/TOLVIN/EXPORT"); }
    // The dialog's visible message, empty when none shows.
    QString message() const
    {
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->wordWrap() && label->isVisible()) return label->text();
        return {};
    }

    // Clicks 匯出 and waits until the export has written part of its file.
    void startAndCatchItRunning()
    {
        click(go);
        ASSERT_TRUE(dialog->isExporting()) << dialog->lastError().toStdString();
        TOLVIN_WAIT_TRUE(dialog.isNull() || dialog->findChild<QProgressBar*>()->value() > 0 || !dialog->isExporting(),
                         kWaitMs);
        ASSERT_TRUE(dialog && dialog->isExporting()) << "the export ended before it could be stopped";
        const std::string partial = entries(exportFolder());
        EXPECT_EQ(partial.find(' '), std::string::npos) << partial;  // one file
        EXPECT_EQ(partial.rfind('.', 0), 0u) << partial;  // hidden
        EXPECT_FALSE(go->isEnabled());
        EXPECT_TRUE(cancel->isEnabled());
    }

    QPointer<ExportDialog> dialog;
    QPushButton* go = nullptr;
    QPushButton* cancel = nullptr;
};

TEST_F(ExportDialogTest, CancelStopsTheExportLeavesNoFileAndKeepsTheDialogForAnotherTry)
{
    const QString out = dialog->outputPath();
    startAndCatchItRunning();
    ASSERT_FALSE(HasFatalFailure());

    click(cancel);
    TOLVIN_WAIT_TRUE(dialog.isNull() || !dialog->isExporting(), kWaitMs);
    // The first 取消 stopped the export and left the dialog open, saying so.
    ASSERT_FALSE(dialog.isNull()) << "the export ran to its end and closed the dialog";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(message(), QStringLiteral("已取消，沒有寫入任何檔案"));
    EXPECT_TRUE(dialog->lastError().isEmpty());
    EXPECT_FALSE(dialog->findChild<QProgressBar*>()->isVisible());
    for (QWidget* w :
         std::initializer_list<QWidget*>{go, cancel, dialog->findChild<QDateTimeEdit*>(QStringLiteral("start")),
                                         dialog->findChild<QDateTimeEdit*>(QStringLiteral("end"))})
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_EQ(entries(exportFolder()), "");
    EXPECT_EQ(dialog->outputPath(), out);

    // Another try, of the first second only, runs to the end and closes the dialog.
    auto* end = dialog->findChild<QDateTimeEdit*>(QStringLiteral("end"));
    end->setDateTime(dialog->findChild<QDateTimeEdit*>(QStringLiteral("start"))->dateTime().addSecs(1));
    click(go);
    TOLVIN_WAIT_TRUE(dialog.isNull(), kWaitMs);
    const std::string name = QFileInfo(out).fileName().toStdString();
    EXPECT_EQ(entries(exportFolder()), name + " " + name + ".sha256");  // the file and its digest
    EXPECT_TRUE(env.messages.empty());
}

// "遮蔽" and "去除聲音" go with "加上時間" only; masks asked for a clip that
// has none are refused in the dialog, before anything is written.
TEST_F(ExportDialogTest, MasksAndNoSoundGoWithTheBurnedExportOnly)
{
    auto* masks = dialog->findChild<QCheckBox*>(QStringLiteral("masks"));
    auto* noSound = dialog->findChild<QCheckBox*>(QStringLiteral("noSound"));
    ASSERT_NE(masks, nullptr);
    ASSERT_NE(noSound, nullptr);
    const struct {
        bool burn;
        bool enabled;
    } cases[] = {{true, true}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        dialog->setBurnTime(c.burn);
        EXPECT_EQ(masks->isEnabled(), c.enabled) << "burn " << c.burn;
        EXPECT_EQ(noSound->isEnabled(), c.enabled) << "burn " << c.burn;
    }
    dialog->setMasksOn(true);
    EXPECT_FALSE(dialog->startExport());
    EXPECT_TRUE(dialog->lastError().contains(QStringLiteral("還沒有遮蔽"))) << dialog->lastError().toStdString();
    EXPECT_TRUE(message().contains(QStringLiteral("還沒有遮蔽")));
    EXPECT_FALSE(dialog->isExporting());
    EXPECT_EQ(entries(exportFolder()), "");
}

TEST_F(ExportDialogTest, CancelWhenNothingRunsClosesTheDialog)
{
    click(cancel);
    TOLVIN_WAIT_TRUE(dialog.isNull(), 20000);
    EXPECT_FALSE(QFileInfo::exists(exportFolder()));
}

TEST_F(ExportDialogTest, ClosingTheWindowMidExportEndsItAndLeavesNoFile)
{
    startAndCatchItRunning();
    ASSERT_FALSE(HasFatalFailure());

    // As the program quitting does: the window closes and is destroyed with
    // its dialog; that ends the export and waits for its thread.
    QElapsedTimer closing;
    closing.start();
    window->close();
    window.reset();
    EXPECT_LT(closing.elapsed(), 20000) << "the window's end waited that long for the export";
    EXPECT_TRUE(dialog.isNull());
    // The thread has finished: its temporary file is already gone, and nothing
    // appears later.
    EXPECT_EQ(entries(exportFolder()), "");
    QTest::qWait(500);
    EXPECT_EQ(entries(exportFolder()), "");
}

}  // namespace
}  // namespace tolvin
