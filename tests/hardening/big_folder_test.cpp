// A folder of 5000 clip files chosen in the folder dialog: the playlist takes
// the first 500, the program stays responsive, and any listed clip plays.
#include "hardening_window.h"

#include "folder_dialog.h"
#include "paths.h"
#include "picture_button.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

namespace tolvin::test {
namespace {

constexpr int kFiles = 5000;
constexpr int kRows = 500;

TEST_F(HardeningWindow, FolderOf5000ClipsListsTheFirst500AndPlaysTheLast)
{
    // One real clip, linked under 5000 recorder names (no disk space needed).
    const QString source = addClip(QStringLiteral("source.avi"), 2.0);
    const QString big = env.path(QStringLiteral("work/big"));
    ASSERT_TRUE(QDir().mkpath(big));
    for (int i = 1; i <= kFiles; ++i) {
        std::error_code ec;
        std::filesystem::create_hard_link(toFsPath(source), toFsPath(big + QLatin1Char('/') + clipFileName(i)), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    openWindow();

    // The open button waits for the dialog; the user moves to the folder and confirms.
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        if (auto* d = qobject_cast<FolderDialog*>(ctx().view.Form_open.data())) d->cancel();
    });
    guard.start(120000);
    qint64 scanMs = -1;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<FolderDialog*>(ctx().view.Form_open.data());
        ASSERT_NE(dialog, nullptr);
        QElapsedTimer timer;
        timer.start();
        dialog->setFolder(big);
        scanMs = timer.elapsed();
        dialog->confirm();
    });
    ctx().view.btn_open[0]->click();
    ASSERT_FALSE(guardFired) << "the folder dialog did not close";
    std::printf("[          ] scan of %d files: %lld ms\n", kFiles, static_cast<long long>(scanMs));

    QTreeWidget* list = ctx().view.List3;
    ASSERT_EQ(list->topLevelItemCount(), kRows);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->topLevelItem(0)->text(2), clipFileName(1));
    EXPECT_EQ(list->topLevelItem(kRows - 1)->text(2), clipFileName(kRows));
    const SharedState& sh = ctx().state.shared;
    EXPECT_EQ(sh.clip_paths[kRows - 1], nativePath(big + QLatin1Char('/') + clipFileName(kRows)));
    EXPECT_TRUE(sh.clip_paths[kRows].isEmpty());
    EXPECT_EQ(sh.clip_tag, QStringLiteral("File_00000500"));
    EXPECT_TRUE(env.messages.empty());

    load(kRows - 1);
    EXPECT_EQ(player->Duration(), 2.0);
    play();
    EXPECT_TRUE(playToEnd());
    EXPECT_EQ(positionReports, 19);
}

}  // namespace
}  // namespace tolvin::test
