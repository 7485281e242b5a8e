// The save root going bad while the program runs: the drive pulled or the
// folder deleted in the middle of a thirty-frame capture, a write-protected
// save root, a file where a folder should be, a save root below a file. The
// program keeps playing, says what failed, and what was already saved stays.
#include "events.h"
#include "hardening_window.h"

#include "paths.h"
#include "picture_button.h"
#include "settings_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tolvin::test {
namespace {

bool isShotError(const Message& m)
{
    return m.title == QStringLiteral("TOLVIN") && m.text.startsWith(QStringLiteral("Shot err\r\n")) &&
           m.text.size() > 10;
}

// Takes the write permissions off `root` and everything in it; gives the
// owner's back on destruction, so the temporary folder can go.
class ReadOnlyTree {
public:
    explicit ReadOnlyTree(QString root) : m_root(std::move(root)) { apply(false); }
    ~ReadOnlyTree() { apply(true); }

private:
    void apply(bool writable)
    {
        QStringList folders{m_root};
        folders << entries();
        for (const QString& path : folders) {
            QFile::Permissions p = QFile::permissions(path);
            const QFile::Permissions w = QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
            QFile::setPermissions(path, writable ? (p | QFile::WriteOwner | QFile::WriteUser) : (p & ~w));
        }
    }
    QStringList entries() const
    {
        QStringList all;
        QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        return all;
    }
    QString m_root;
};

enum class Gone { Unplugged, Deleted };

class SaveRootGone : public HardeningWindow, public ::testing::WithParamInterface<Gone> {};

INSTANTIATE_TEST_SUITE_P(Ways, SaveRootGone, ::testing::Values(Gone::Unplugged, Gone::Deleted),
                         [](const auto& info) { return info.param == Gone::Unplugged ? "Unplugged" : "Deleted"; });

// The save root (a removable drive) goes after ten frames of a capture:
// pulled out (the folder moves away, its files with it) or deleted.
TEST_P(SaveRootGone, MidCaptureTheCaptureEndsWithOneMessageAndPlaybackGoesOn)
{
    const QString root = env.path(QStringLiteral("drive"));
    const QString away = env.path(QStringLiteral("unplugged"));
    ASSERT_TRUE(QDir().mkpath(root));
    setSaveRoot(root);
    addClip(clipFileName(1));
    openWindow();
    ASSERT_TRUE(env.messages.empty());
    ASSERT_TRUE(QFileInfo(shotFolder(root)).isDir());
    scanAndLoad();
    play();
    reports(5);
    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    ASSERT_TRUE(ctx().state.main.capture_running);
    reports(10);
    ASSERT_EQ(ctx().state.main.capture_count, 10);
    const std::map<QString, QByteArray> saved = filesUnder(root);
    ASSERT_EQ(saved.size(), 11u);  // the snapshot and ten frames
    ASSERT_TRUE(env.messages.empty());

    if (GetParam() == Gone::Unplugged) {
        ASSERT_TRUE(QDir().rename(root, away));
    } else {
        ASSERT_TRUE(QDir(root).removeRecursively());
    }

    // The eleventh frame cannot be written: the capture ends, once, saying which file.
    ASSERT_TRUE(nextReport());
    pumpEvents(1);  // the message opens once the report has returned
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_TRUE(isShotError(env.messages[0])) << env.messages[0].text.toStdString();
    EXPECT_TRUE(env.messages[0].text.contains(QStringLiteral("11.bmp"))) << env.messages[0].text.toStdString();
    EXPECT_FALSE(ctx().state.main.capture_running);
    EXPECT_EQ(player->Rate(), 1.0);
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    reports(5);
    EXPECT_EQ(env.messages.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(root)) << "nothing is made where the drive was";
    if (GetParam() == Gone::Unplugged) {
        EXPECT_EQ(filesUnder(away), saved) << "what was saved is whole";
    }

    // Snapshot and capture now say what failed and leave playback as it was.
    ctx().view.btn_shot[1]->click();
    ctx().view.btn_save[1]->click();
    written();
    ASSERT_EQ(env.messages.size(), 3u);
    EXPECT_TRUE(isShotError(env.messages[1])) << env.messages[1].text.toStdString();
    EXPECT_TRUE(isShotError(env.messages[2])) << env.messages[2].text.toStdString();
    EXPECT_FALSE(ctx().state.main.capture_running);
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    EXPECT_EQ(player->Rate(), 1.0);
    reports(3);
    EXPECT_FALSE(QFileInfo::exists(root));

    // The drive comes back: both work again and nothing earlier is touched.
    if (GetParam() == Gone::Unplugged) {
        ASSERT_TRUE(QDir().rename(away, root));
    } else {
        ASSERT_TRUE(QDir().mkpath(shotFolder(root)));
        ASSERT_TRUE(QDir().mkpath(burstRoot(root)));
    }
    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    ASSERT_TRUE(ctx().state.main.capture_running);
    reports(31);
    EXPECT_FALSE(ctx().state.main.capture_running);
    EXPECT_EQ(env.messages.size(), 3u);
    const std::map<QString, QByteArray> now = filesUnder(root);
    const size_t earlier = GetParam() == Gone::Unplugged ? saved.size() : 0;
    EXPECT_EQ(now.size(), earlier + 1 + 30);
    if (GetParam() == Gone::Unplugged) {
        for (const auto& [name, bytes] : saved) {
            auto it = now.find(name);
            ASSERT_NE(it, now.end()) << name.toStdString();
            EXPECT_EQ(it->second, bytes) << name.toStdString();
        }
    }
}

// A write-protected save root (a locked card) with earlier snapshots and a
// capture on it: both buttons say what failed, nothing changes on the card.
TEST_F(HardeningWindow, ReadOnlySaveRootSaysWhatFailedAndKeepsWhatIsThere)
{
    if (!permissionBitsHold(env.path()))
        TOLVIN_SKIP_OR_FAIL("permission bits do not stop writes for this user (root without the unprivileged runner?)");
    const QString root = env.path(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(root));
    setSaveRoot(root);
    addClip(clipFileName(1));
    openWindow();
    scanAndLoad();
    play();
    reports(5);
    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    reports(31);
    const std::map<QString, QByteArray> saved = filesUnder(root);
    ASSERT_EQ(saved.size(), 31u);
    ASSERT_TRUE(env.messages.empty());

    ReadOnlyTree locked(root);
    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    written();
    ASSERT_EQ(env.messages.size(), 2u);
    EXPECT_TRUE(isShotError(env.messages[0])) << env.messages[0].text.toStdString();
    EXPECT_TRUE(isShotError(env.messages[1])) << env.messages[1].text.toStdString();
    EXPECT_FALSE(ctx().state.main.capture_running);
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    EXPECT_EQ(player->Rate(), 1.0);
    reports(5);
    EXPECT_EQ(filesUnder(root), saved);
}

// Files where the save folders should be, put there while the program runs:
// a file named like the snapshot folder, and one named like the clip's
// capture folder. Each button says what failed, playback goes on at X1, and
// the files in the way are left as they are.
TEST_F(HardeningWindow, FilesInTheWayOfTheSaveFoldersSayWhatFailed)
{
    const QString root = env.path(QStringLiteral("drive"));
    ASSERT_TRUE(QDir().mkpath(root));
    setSaveRoot(root);
    addClip(clipFileName(1));
    openWindow();
    scanAndLoad();
    play();
    reports(5);

    ASSERT_TRUE(QDir(shotFolder(root)).removeRecursively());
    for (const QString& path : {shotFolder(root), burstRoot(root) + QStringLiteral("/File_00000001")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    const std::map<QString, QByteArray> before = filesUnder(root);

    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    written();
    ASSERT_EQ(env.messages.size(), 2u);
    EXPECT_TRUE(isShotError(env.messages[0])) << env.messages[0].text.toStdString();
    EXPECT_TRUE(isShotError(env.messages[1])) << env.messages[1].text.toStdString();
    EXPECT_TRUE(env.messages[1].text.contains(QStringLiteral("File_00000001"))) << env.messages[1].text.toStdString();
    EXPECT_FALSE(ctx().state.main.capture_running);
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    EXPECT_EQ(player->Rate(), 1.0);
    reports(5);
    EXPECT_EQ(filesUnder(root), before);
    EXPECT_TRUE(playToEnd());
}

// A save root below a regular file (a path that can never be a folder): the
// start-up says so and falls back to the home folder, whose earlier snapshot
// stays; snapshots then go there.
TEST_F(HardeningWindow, SaveRootBelowAFileFallsBackToTheHomeFolderAtStartUp)
{
    const QString file = env.path(QStringLiteral("plain_file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a file, not a drive");
    }
    setSaveRoot(file + QStringLiteral("/root"));
    const QString home = env.homeDir();
    ASSERT_TRUE(QDir().mkpath(shotFolder(home)));
    ASSERT_TRUE(QDir().mkpath(burstRoot(home)));
    {
        QFile earlier(shotFolder(home) + QStringLiteral("/earlier.bmp"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("saved before");
    }
    const std::map<QString, QByteArray> before = filesUnder(home);
    addClip(clipFileName(1));
    openWindow();

    ASSERT_EQ(env.messages.size(), 1u);
    const Message& m = env.messages[0];
    EXPECT_EQ(m.title, QStringLiteral("TOLVIN"));
    EXPECT_TRUE(m.text.startsWith(QStringLiteral("Error "))) << m.text.toStdString();
    EXPECT_TRUE(m.text.endsWith(QStringLiteral(" Set to ") + QDir::toNativeSeparators(home))) << m.text.toStdString();
    EXPECT_EQ(ctx().state.shared.save_root, QDir::toNativeSeparators(home));
    QFile settings(QDir(env.programDir()).filePath(QString::fromLatin1(kSettingsFileName)));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsFileBytes(QDir::toNativeSeparators(home)));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("a file, not a drive"));

    scanAndLoad();
    play();
    reports(5);
    ctx().view.btn_shot[0]->click();
    written();
    EXPECT_EQ(env.messages.size(), 1u);
    const std::map<QString, QByteArray> after = filesUnder(home);
    EXPECT_EQ(after.size(), before.size() + 1);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name.toStdString();
}

}  // namespace
}  // namespace tolvin::test
