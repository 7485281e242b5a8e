// Setdir and the folder check with its fall-back, on temporary trees.
#include "error_texts.h"
#include "save_folders.h"

#include "paths.h"
#include "settings_file.h"
#include "temp_tree.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace tolvin {
namespace {

using test::TempTree;

// m_ctx, m_messages and the path helpers come from TempTree. Each test starts with an empty "root"
// folder below the tree.
class SaveFolders : public TempTree {
protected:
    SaveFolders() { makeFolder(root()); }

    // The folder the save root points at in most tests.
    QString root() const { return path(QStringLiteral("root")); }

    // Builds the one message a failed Setdir shows: "Error ", the number, CRLF, errorText of it,
    // CRLF, " Set to " and the home folder. For ENOENT on Linux this gives "Error 2\r\n<text>\r\n
    // Set to <home>".
    QString expectedMessage(int error) const
    {
        return QStringLiteral("Error ") + QString::number(error) + QStringLiteral("\r\n") + errorText(error) +
               QStringLiteral("\r\n Set to ") + homeDir();
    }
};

// From an empty root, Setdir creates the product folder and both capture folders under the default
// names, and records them in both the shared and the main state. The shot path ends in a
// separator; the burst root path does not.
TEST_F(SaveFolders, AllCreatedUnderTheConfiguredNames)
{
    m_ctx.state.shared.save_root = root();

    EXPECT_TRUE(Setdir(m_ctx));

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(entries(root()), QStringList{QStringLiteral("TOLVIN")});
    EXPECT_EQ(entries(root() + QStringLiteral("/TOLVIN")), (QStringList{"CAPTURE", "CAPTURE_30"}));
    const SharedState& s = m_ctx.state.shared;
    const MainState& m = m_ctx.state.main;
    EXPECT_EQ(s.product_folder_name, QStringLiteral("TOLVIN"));
    EXPECT_EQ(m.product_dir, QStringLiteral("TOLVIN"));
    EXPECT_EQ(s.burst_folder_name, QStringLiteral("CAPTURE_30"));
    EXPECT_EQ(m.burst_dir, QStringLiteral("CAPTURE_30"));
    EXPECT_EQ(s.shot_folder_name, QStringLiteral("CAPTURE"));
    EXPECT_EQ(m.shot_dir, QStringLiteral("CAPTURE"));
    EXPECT_TRUE(m.listing_entry.isEmpty());
    EXPECT_EQ(shotFolderPath(m_ctx), root() + QStringLiteral("/TOLVIN/CAPTURE/"));
    EXPECT_EQ(burstRootPath(m_ctx), root() + QStringLiteral("/TOLVIN/CAPTURE_30"));
}

// The regular file named TOLVIN is passed over. The folder in other letter case is adopted with
// its subfolders, under their spellings on disk, and nothing new is created.
TEST_F(SaveFolders, AllFoundInOtherLetterCaseAreUsedByTheirNamesOnDisk)
{
    writeFile(root() + QStringLiteral("/TOLVIN"), "a file of the product's name is passed over");
    makeFolder(root() + QStringLiteral("/tolvin/Capture_30"));
    makeFolder(root() + QStringLiteral("/tolvin/capture"));
    m_ctx.state.shared.save_root = root();

    EXPECT_TRUE(Setdir(m_ctx));

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(entries(root()), (QStringList{"TOLVIN", "tolvin"}));
    EXPECT_EQ(entries(root() + QStringLiteral("/tolvin")), (QStringList{"Capture_30", "capture"}));
    const SharedState& s = m_ctx.state.shared;
    const MainState& m = m_ctx.state.main;
    EXPECT_EQ(s.product_folder_name, QStringLiteral("tolvin"));
    EXPECT_EQ(m.product_dir, QStringLiteral("tolvin"));
    EXPECT_EQ(s.burst_folder_name, QStringLiteral("Capture_30"));
    EXPECT_EQ(m.burst_dir, QStringLiteral("Capture_30"));
    EXPECT_EQ(s.shot_folder_name, QStringLiteral("capture"));
    EXPECT_EQ(m.shot_dir, QStringLiteral("capture"));
    EXPECT_EQ(shotFolderPath(m_ctx), root() + QStringLiteral("/tolvin/capture/"));
    EXPECT_EQ(burstRootPath(m_ctx), root() + QStringLiteral("/tolvin/Capture_30"));
}

// exportFolderPath finds an export folder in any letter case. Otherwise it names EXPORT inside
// whichever product folder exists, or TOLVIN, and creates nothing. makeExportFolder then makes
// that folder if needed and returns the same path.
TEST_F(SaveFolders, TheExportFolderIsFoundInAnyLetterCaseAndMadeOnlyWhenAsked)
{
    struct Case {
        QStringList existing;  // folders under the save root before
        QString expected;  // the export folder, relative to the save root
    };
    const Case cases[] = {
        {{}, "TOLVIN/EXPORT"},
        {{"TOLVIN/CAPTURE"}, "TOLVIN/EXPORT"},
        {{"tolvin/export"}, "tolvin/export"},
        {{"Tolvin/Export", "Tolvin/CAPTURE"}, "Tolvin/Export"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own base, so folders from earlier cases cannot affect the lookup.
        const QString base = root() + QStringLiteral("/case%1").arg(n++);
        SCOPED_TRACE(c.expected.toStdString());
        makeFolder(base);
        for (const QString& folder : c.existing) makeFolder(base + QLatin1Char('/') + folder);
        m_ctx.state.shared.save_root = base;
        const QStringList before = entries(base);
        EXPECT_EQ(exportFolderPath(m_ctx), base + QLatin1Char('/') + c.expected);
        EXPECT_EQ(entries(base), before);  // nothing made by asking
        QString error;
        const std::optional<QString> made = makeExportFolder(m_ctx, &error);
        ASSERT_TRUE(made) << error.toStdString();
        EXPECT_EQ(*made, base + QLatin1Char('/') + c.expected);
        EXPECT_TRUE(QFileInfo(*made).isDir());
    }
    // A file where the folder should be is a failure with the system's reason.
    const QString blocked = root() + QStringLiteral("/blocked");
    makeFolder(blocked + QStringLiteral("/TOLVIN"));
    // A file whose name only begins with EXPORT sits beside the file that blocks the folder.
    writeFile(blocked + QStringLiteral("/TOLVIN/EXPORT.txt"), "x");
    writeFile(blocked + QStringLiteral("/TOLVIN/EXPORT"), "a file, not a folder");
    m_ctx.state.shared.save_root = blocked;
    QString error;
    // The failure is an empty optional together with a non-empty error text.
    EXPECT_FALSE(makeExportFolder(m_ctx, &error));
    EXPECT_FALSE(error.isEmpty());
}

// "Tolvin" and "tolvin" both exist, and "Tolvin" is the one used. The hidden folder is not taken
// as the product folder.
TEST_F(SaveFolders, FirstSpellingByNameWinsAndHiddenEntriesAreNotListed)
{
    makeFolder(root() + QStringLiteral("/tolvin"));
    makeFolder(root() + QStringLiteral("/Tolvin"));
    makeFolder(root() + QStringLiteral("/.hidden"));
    m_ctx.state.shared.save_root = root();

    EXPECT_TRUE(Setdir(m_ctx));

    EXPECT_EQ(m_ctx.state.main.product_dir, QStringLiteral("Tolvin"));
    EXPECT_EQ(entries(root() + QStringLiteral("/Tolvin")), (QStringList{"CAPTURE", "CAPTURE_30"}));
}

// A trailing separator on the save root must not lead to a doubled '/' in the derived paths.
TEST_F(SaveFolders, SaveRootEndingInASeparatorGivesSinglySeparatedPaths)
{
    m_ctx.state.shared.save_root = root() + QLatin1Char('/');

    EXPECT_TRUE(Setdir(m_ctx));

    EXPECT_EQ(shotFolderPath(m_ctx), root() + QStringLiteral("/TOLVIN/CAPTURE/"));
    EXPECT_EQ(burstRootPath(m_ctx), root() + QStringLiteral("/TOLVIN/CAPTURE_30"));
}

// An empty save root is replaced by the home folder before any folder is made.
TEST_F(SaveFolders, EmptySaveRootBecomesTheDefault)
{
    m_ctx.state.shared.save_root.clear();

    EXPECT_TRUE(Setdir(m_ctx));

    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(entries(homeDir() + QStringLiteral("/TOLVIN")), (QStringList{"CAPTURE", "CAPTURE_30"}));
}

// A first run adopts "tolvin"; then that folder is deleted and the names reset. The second Setdir
// recreates it as "tolvin", while the shared name reads the default "TOLVIN" again.
TEST_F(SaveFolders, MissingProductFolderIsCreatedUnderTheNameFoundBefore)
{
    makeFolder(root() + QStringLiteral("/tolvin"));
    m_ctx.state.shared.save_root = root();
    ASSERT_TRUE(Setdir(m_ctx));
    ASSERT_TRUE(QDir(root() + QStringLiteral("/tolvin")).removeRecursively());

    resetFolderNames(m_ctx);
    EXPECT_TRUE(Setdir(m_ctx));

    EXPECT_EQ(entries(root()), QStringList{QStringLiteral("tolvin")});
    EXPECT_EQ(m_ctx.state.shared.product_folder_name, QStringLiteral("TOLVIN"));
}

// Each case builds a tree under its own base and points the save root into it. Setdir must fail
// with exactly one message, leave the save root unchanged and leave only the listed entries under
// the base.
TEST_F(SaveFolders, FailureTable)
{
    const struct {
        const char* what;
        std::function<void(const QString& base)> prepare;  // builds the tree below `base`
        const char* saveRoot;  // below `base`
        int error;
        QStringList leftBelowBase;  // entries of `base` afterwards
    } cases[] = {
        {"file in the way of the snapshot folder",
         [](const QString& base) {
             makeFolder(base + QStringLiteral("/TOLVIN"));
             writeFile(base + QStringLiteral("/TOLVIN/CAPTURE"), "x");
         },
         "",
         EEXIST,
         {"TOLVIN"}},
        {"file in the way of the product folder",
         [](const QString& base) { writeFile(base + QStringLiteral("/TOLVIN"), "x"); },
         "",
         EEXIST,
         {"TOLVIN"}},
        {"save root missing", [](const QString&) {}, "missing", ENOENT, {}},
        {"save root below a regular file",
         [](const QString& base) { writeFile(base + QStringLiteral("/plain-file"), "x"); },
         "plain-file/sub",
         ENOTDIR,
         {"plain-file"}},
        {"save root is a regular file",
         [](const QString& base) { writeFile(base + QStringLiteral("/plain-file"), "x"); },
         "plain-file",
         ENOTDIR,
         {"plain-file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case description doubles as the base folder's name, so every case has its own tree.
        const QString base = path(QString::fromUtf8(c.what));
        makeFolder(base);
        c.prepare(base);
        // Names and messages from the previous case are cleared, so each case starts like a first
        // check.
        resetFolderNames(m_ctx);
        m_messages.clear();
        // An empty saveRoot joins to the base with a trailing '/', meaning the base itself.
        const QString saveRoot = joinPath(base, QString::fromUtf8(c.saveRoot));
        m_ctx.state.shared.save_root = saveRoot;

        EXPECT_FALSE(Setdir(m_ctx));

        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].title, QStringLiteral("TOLVIN"));
        EXPECT_EQ(m_messages[0].icon, MessageIcon::None);
        EXPECT_EQ(m_messages[0].text, expectedMessage(c.error));
        EXPECT_EQ(m_ctx.state.shared.save_root, saveRoot);  // the caller falls back
        EXPECT_EQ(entries(base), c.leftBelowBase);
    }
}

// A file blocks CAPTURE. Setdir fails, but CAPTURE_30 exists as a folder afterwards and is not
// removed, and the blocking file is left as it was.
TEST_F(SaveFolders, FoldersCreatedBeforeAFailureStay)
{
    makeFolder(root() + QStringLiteral("/TOLVIN"));
    writeFile(root() + QStringLiteral("/TOLVIN/CAPTURE"), "x");
    m_ctx.state.shared.save_root = root();

    EXPECT_FALSE(Setdir(m_ctx));

    EXPECT_EQ(entries(root() + QStringLiteral("/TOLVIN")), (QStringList{"CAPTURE", "CAPTURE_30"}));
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/TOLVIN/CAPTURE_30")).isDir());
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/TOLVIN/CAPTURE")).isFile());
}

// lockFolder makes the root unwritable. Where permission bits do not stop this user, the test goes
// through TOLVIN_SKIP_OR_FAIL instead.
TEST_F(SaveFolders, UnwritableParent)
{
    if (!lockFolder(root()))
        TOLVIN_SKIP_OR_FAIL("permission bits do not stop writes for this user (root without the unprivileged runner?)");
    m_ctx.state.shared.save_root = root();

    EXPECT_FALSE(Setdir(m_ctx));

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, expectedMessage(EACCES));
}

// A check that passes neither moves the save root nor writes the settings file into the program
// folder.
TEST_F(SaveFolders, CheckThatSucceedsChangesNothing)
{
    m_ctx.state.shared.save_root = root();

    checkSaveFolders(m_ctx);

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_ctx.state.shared.save_root, root());
    EXPECT_TRUE(entries(programDir()).isEmpty());  // the settings file is not written
}

// The failed check shows one message, sets the save root to the home folder and rewrites
// TOLVIN.INI as that path with CRLF, but makes no folders there yet.
TEST_F(SaveFolders, FailedCheckFallsBackToTheDefaultAndRewritesTheSettingsFile)
{
    writeFile(programDir() + QStringLiteral("/TOLVIN.INI"), "/data/clips\r\n");
    writeFile(root() + QStringLiteral("/TOLVIN"), "x");
    m_ctx.state.shared.save_root = root();

    checkSaveFolders(m_ctx);

    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/TOLVIN.INI")), (homeDir() + QStringLiteral("\r\n")).toUtf8());
    EXPECT_TRUE(entries(homeDir()).isEmpty());  // the default's folders come with the next check
}

// Start-up (names and default, settings file, check) and the activation after
// the settings dialog (names reset, check).
class StartUp : public SaveFolders {
protected:
    // The start-up calls in order: the state is set up first, then the settings file is read, then
    // the folders are checked.
    void startUp()
    {
        initSaveFolderState(m_ctx);
        loadSaveRoot(m_ctx);
        checkSaveFolders(m_ctx);
    }
    // The names are reset before the check, so names found under the old root are not carried
    // over.
    void afterSettingsDialog()
    {
        resetFolderNames(m_ctx);
        checkSaveFolders(m_ctx);
    }
};

// Without a settings file, start-up writes one naming the home folder and creates the folders
// there, with no message.
TEST_F(StartUp, FirstStartCreatesTheSettingsFileAndTheFoldersUnderTheDefault)
{
    startUp();

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/TOLVIN.INI")), (homeDir() + QStringLiteral("\r\n")).toUtf8());
    EXPECT_EQ(entries(homeDir() + QStringLiteral("/TOLVIN")), (QStringList{"CAPTURE", "CAPTURE_30"}));
}

// The settings line is kept as written, trailing separator included, while the save root is used
// without the separator.
TEST_F(StartUp, SettingsFileNamingAnotherFolderIsUsed)
{
    writeFile(programDir() + QStringLiteral("/TOLVIN.INI"), (root() + QStringLiteral("/\r\n")).toUtf8());

    startUp();

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_ctx.state.shared.save_root, root());
    EXPECT_EQ(entries(root() + QStringLiteral("/TOLVIN")), (QStringList{"CAPTURE", "CAPTURE_30"}));
    EXPECT_TRUE(entries(homeDir()).isEmpty());
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/TOLVIN.INI")), (root() + QStringLiteral("/\r\n")).toUtf8());
}

// Start-up gives one message and one fall-back. The check after the settings dialog then creates
// the folders under home without a second message.
TEST_F(StartUp, UnreachableSaveRootFallsBackOnceAndTheNextCheckCreatesTheDefaultFolders)
{
    writeFile(programDir() + QStringLiteral("/TOLVIN.INI"), (root() + QStringLiteral("/missing/deeper\r\n")).toUtf8());

    startUp();

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, expectedMessage(ENOENT));
    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/TOLVIN.INI")), (homeDir() + QStringLiteral("\r\n")).toUtf8());
    EXPECT_TRUE(entries(homeDir()).isEmpty());

    afterSettingsDialog();

    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(entries(homeDir() + QStringLiteral("/TOLVIN")), (QStringList{"CAPTURE", "CAPTURE_30"}));
}

// A bare drive letter gets the native separator appended; any other path is only converted to
// native separators.
TEST(ShownRoot, DriveLettersGetTheirSeparator)
{
    const QString sep = QDir::separator();
    EXPECT_EQ(shownRoot(QStringLiteral("C:")), QStringLiteral("C:") + sep);
    EXPECT_EQ(shownRoot(QStringLiteral("d:")), QStringLiteral("d:") + sep);
    EXPECT_EQ(shownRoot(QStringLiteral("/home/user")), QDir::toNativeSeparators(QStringLiteral("/home/user")));
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

// The INI path holds a line break, and loadSaveRoot keeps only its last line, the relative "name".
// The check must refuse it with EINVAL, fall back to home, rewrite the settings file and create
// nothing in the current folder.
TEST_F(SaveFolders, ASettingsFileWhoseSaveRootHeldALineBreakIsAFailedCheck)
{
    // A save root with a line break, as a picker could once store it: read
    // back, its last line is a name relative to wherever the program started.
    const QString started = path(QStringLiteral("started-here"));
    makeFolder(started);
    const QString before = QDir::currentPath();
    // The current folder is switched to a known empty folder, so anything made relative to it
    // would show up in the final check.
    ASSERT_TRUE(QDir::setCurrent(started));
    writeFile(programDir() + QStringLiteral("/TOLVIN.INI"), (root() + QStringLiteral("/odd\nname\r\n")).toUtf8());
    loadSaveRoot(m_ctx);
    EXPECT_EQ(m_ctx.state.shared.ini_line, QStringLiteral("name"));
    checkSaveFolders(m_ctx);
    // Restored before the assertions below, because a failing ASSERT returns early and would leave
    // the process in the temporary folder.
    QDir::setCurrent(before);

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].text.startsWith(QStringLiteral("Error %1\r\n").arg(EINVAL)))
        << m_messages[0].text.toStdString();
    EXPECT_TRUE(m_messages[0].text.contains(QStringLiteral("不是完整的資料夾路徑")))
        << m_messages[0].text.toStdString();
    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(readFile(programDir() + QStringLiteral("/TOLVIN.INI")), (homeDir() + QStringLiteral("\r\n")).toUtf8());
    EXPECT_TRUE(entries(started).isEmpty());  // nothing made where the program started
}

// Each listed code maps to a fixed opening phrase, and unknown codes such as 12345 get the generic
// system-error form. The string overload is also fed each code's strerror text.
TEST(ErrorTexts, EveryCauseIsToldInTraditionalChinese)
{
    const struct {
        int code;
        const char* starts;
    } cases[] = {
        {ENOENT, "找不到"},
        {ENOSPC, "磁碟空間不足"},
        {EIO, "讀寫錯誤"},
        {EISDIR, "這是資料夾"},
        {ENOTDIR, "路徑中有一部分不是資料夾"},
        {EPROTO, "系統錯誤"},
        {12345, "系統錯誤"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_TRUE(errorText(c.code).startsWith(QString::fromUtf8(c.starts))) << errorText(c.code).toStdString();
        // The strerror text depends on the C library and its locale, so the string overload may
        // not recognise it and may use its generic prefix instead; either result is accepted.
        EXPECT_TRUE(errorText(QString::fromLocal8Bit(std::strerror(c.code))).startsWith(QString::fromUtf8(c.starts)) ||
                    errorText(QString::fromLocal8Bit(std::strerror(c.code))).startsWith(QStringLiteral("發生錯誤")));
    }
    // The system's words stay only as a detail after the Chinese.
    EXPECT_EQ(errorText(EPROTO),
              QStringLiteral("系統錯誤 %1（%2）").arg(EPROTO).arg(QString::fromLocal8Bit(std::strerror(EPROTO))));
    // An unrecognised system message is kept in full-width parentheses after the generic prefix.
    EXPECT_EQ(errorText(QStringLiteral("Unknown error")), QStringLiteral("發生錯誤（Unknown error）"));
    // A recognised English message is replaced entirely, with no detail kept.
    EXPECT_EQ(errorText(QStringLiteral("No space left on device")), QStringLiteral("磁碟空間不足"));
    // This message is returned exactly as given.
    EXPECT_EQ(errorText(QStringLiteral("沒有顯示中的畫面")), QStringLiteral("沒有顯示中的畫面"));
}

}  // namespace
}  // namespace tolvin
