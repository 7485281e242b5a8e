// The settings file: parsing its lines, loading the save root at start-up and
// writing it, on temporary trees.
#include "settings_file.h"

#include "temp_tree.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvin {
namespace {

using test::TempTree;

// The table expects lastSettingsLine to drop at most one line end at the very end, then return
// what follows the line end before it. For "/old\r\n/data/clips\r\n" the final CR LF goes and
// "/data/clips" remains. CR LF counts as one line end, a lone CR or LF as one each, LF then CR as
// two, and spaces are kept.
TEST(SettingsLine, LastLineWins)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"", ""},
        {"/data/clips", "/data/clips"},
        {"/data/clips\r\n", "/data/clips"},
        {"/data/clips\r\n\r\n", ""},  // the second line end gives an empty last line
        {"/old\r\n/data/clips\r\n", "/data/clips"},
        {"/old\r/data/clips\r", "/data/clips"},
        {"/old\n/data/clips\n", "/data/clips"},
        {"/old\n/data/clips", "/data/clips"},
        {"/data/clips\r\r", ""},
        {"/data/clips\n\n", ""},
        {"/data/clips\n\r", ""},  // LF then CR: two line ends
        {"\r\n", ""},
        {" /data/clips \r\n", " /data/clips "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastSettingsLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.line)) << '"' << c.text << '"';
}

// The expected bytes always end with CR LF, so an empty root gives the line end alone.
TEST(SettingsLine, WrittenAsOneLineInTheSystemEncoding)
{
    EXPECT_EQ(settingsFileBytes(QStringLiteral("/data/錄影")), QByteArray("/data/\xE9\x8C\x84\xE5\xBD\xB1\r\n"));
    EXPECT_EQ(settingsFileBytes(QString()), QByteArray("\r\n"));
}

#ifndef Q_OS_WIN
// Outside Windows the default drive is the home folder with a trailing separator removed, except
// that "/" stays whole rather than becoming empty.
TEST(SettingsLine, DefaultDriveIsTheHomeFolder)
{
    const struct {
        const char* home;
        const char* drive;
    } cases[] = {{"/home/user", "/home/user"}, {"/home/user/", "/home/user"}, {"/", "/"}};
    for (const auto& c : cases) {
        Environment env;
        env.homeDir = QString::fromUtf8(c.home);
        EXPECT_EQ(defaultDrive(env), QString::fromUtf8(c.drive)) << c.home;
    }
}
#endif

// Adds the settings file path in upper case, and a way to write expected values that contain the
// home folder, whose temporary path differs on each run.
class SettingsFile : public TempTree {
protected:
    QString iniPath(const QString& folder) const { return folder + QStringLiteral("/TOLVIN.INI"); }
    // `text` with "~" standing for the home folder.
    QString home(const char* text) const { return QString::fromUtf8(text).replace(QLatin1Char('~'), homeDir()); }
};

// Each row runs in its own program folder named after its label, so no earlier row's file can be
// found. A missing file makes loadSaveRoot fall back to the home folder and write it with CR LF.
// An empty file, or one whose last line is empty, also gives the home folder but is left
// untouched. One trailing separator is dropped from the root, so "/data/clips//" gives
// "/data/clips/"; "/" stays, and the file name matches in any letter case.
TEST_F(SettingsFile, LoadTable)
{
    const struct {
        const char* what;
        std::optional<QByteArray> content;  // nothing: no settings file
        const char* fileName;
        const char* saveRoot;  // "~": the home folder
        // The last line as read, before any separator is dropped; empty whenever the home folder
        // was chosen.
        const char* iniLine;
        // The file's bytes after loading, with "~" again for the home folder; equal to `content`
        // except when the file was missing.
        const char* fileAfter;
    } cases[] = {
        {"missing", std::nullopt, "TOLVIN.INI", "~", "", "~\r\n"},
        {"empty", QByteArray(""), "TOLVIN.INI", "~", "", ""},
        {"one line", QByteArray("/data/clips\r\n"), "TOLVIN.INI", "/data/clips", "/data/clips", "/data/clips\r\n"},
        {"no line end", QByteArray("/data/clips"), "TOLVIN.INI", "/data/clips", "/data/clips", "/data/clips"},
        {"two line ends", QByteArray("/data/clips\r\n\r\n"), "TOLVIN.INI", "~", "", "/data/clips\r\n\r\n"},
        {"CR only", QByteArray("/old\r/data/clips\r"), "TOLVIN.INI", "/data/clips", "/data/clips",
         "/old\r/data/clips\r"},
        {"LF only", QByteArray("/old\n/data/clips\n"), "TOLVIN.INI", "/data/clips", "/data/clips",
         "/old\n/data/clips\n"},
        {"trailing separator", QByteArray("/data/clips/\r\n"), "TOLVIN.INI", "/data/clips", "/data/clips/",
         "/data/clips/\r\n"},
        {"two trailing separators", QByteArray("/data/clips//\r\n"), "TOLVIN.INI", "/data/clips/", "/data/clips//",
         "/data/clips//\r\n"},
        {"root", QByteArray("/\r\n"), "TOLVIN.INI", "/", "/", "/\r\n"},
        {"other letter case", QByteArray("/data/clips\r\n"), "tolvin.ini", "/data/clips", "/data/clips",
         "/data/clips\r\n"},
        {"mixed letter case", QByteArray("/data/clips\r\n"), "Tolvin.Ini", "/data/clips", "/data/clips",
         "/data/clips\r\n"},
        {"UTF-8", QByteArray("/data/\xE9\x8C\x84\xE5\xBD\xB1\r\n"), "TOLVIN.INI", "/data/錄影", "/data/錄影",
         "/data/\xE9\x8C\x84\xE5\xBD\xB1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = path(QString::fromUtf8(c.what));
        makeFolder(program);
        m_ctx.env.programDir = program;
        const QString file = program + QLatin1Char('/') + QString::fromUtf8(c.fileName);
        if (c.content) writeFile(file, *c.content);
        // Both fields start stale so each row shows that loadSaveRoot sets them, ini_line becoming
        // empty on the fallback.
        m_ctx.state.shared.save_root = QStringLiteral("stale");
        m_ctx.state.shared.ini_line = QStringLiteral("stale");

        loadSaveRoot(m_ctx);

        EXPECT_EQ(m_ctx.state.shared.save_root, home(c.saveRoot));
        EXPECT_EQ(m_ctx.state.shared.ini_line, QString::fromUtf8(c.iniLine));
        // Only the row's own name is present: loading neither renames the file nor leaves another
        // file beside it.
        EXPECT_EQ(entries(program), QStringList{QString::fromUtf8(c.fileName)});  // no second file
        EXPECT_EQ(readFile(file), home(c.fileAfter).toUtf8());
        // Loading never creates the configuration folder here; entries gives an empty list for a
        // missing folder.
        EXPECT_TRUE(entries(configDir()).isEmpty());
    }
}

// With no file beside the program, the configuration folder's file supplies the root and nothing
// is written into the program folder.
TEST_F(SettingsFile, ConfigurationFolderIsReadWhenNoneIsBesideTheProgram)
{
    makeFolder(configDir());
    writeFile(iniPath(configDir()), "/data/config\r\n");
    loadSaveRoot(m_ctx);
    EXPECT_EQ(m_ctx.state.shared.save_root, QStringLiteral("/data/config"));
    EXPECT_TRUE(entries(programDir()).isEmpty());
}

// With a file in both places, the one in the program folder wins.
TEST_F(SettingsFile, FileBesideTheProgramIsReadFirst)
{
    makeFolder(configDir());
    writeFile(iniPath(configDir()), "/data/config\r\n");
    writeFile(iniPath(programDir()), "/data/program\r\n");
    loadSaveRoot(m_ctx);
    EXPECT_EQ(m_ctx.state.shared.save_root, QStringLiteral("/data/program"));
}

// A folder carrying the settings file's name in another letter case is passed over: the root falls
// back to the home folder and ini_line stays empty.
TEST_F(SettingsFile, FolderNamedLikeTheFileIsNoSettingsFile)
{
    makeFolder(programDir() + QStringLiteral("/tolvin.ini"));
    loadSaveRoot(m_ctx);
    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(m_ctx.state.shared.ini_line, QString());
}

// The old file is longer and has two lines, so leftover bytes would show if only its start were
// overwritten. The written file keeps its letter case and holds only the new root, trailing
// separator included, with no second or temporary file left.
TEST_F(SettingsFile, WriteReplacesTheWholeFileKeepingItsName)
{
    for (const char* name : {"TOLVIN.INI", "tolvin.ini"}) {
        SCOPED_TRACE(name);
        const QString program = path(QString::fromUtf8(name) + QStringLiteral(".program"));
        makeFolder(program);
        m_ctx.env.programDir = program;
        writeFile(program + QLatin1Char('/') + QString::fromUtf8(name), "/a/much/longer/old/root\r\n/second\r\n");
        m_ctx.state.shared.save_root = QStringLiteral("/data/new/");

        EXPECT_TRUE(writeSettingsFile(m_ctx));

        EXPECT_EQ(entries(program), QStringList{QString::fromUtf8(name)});  // no temporary file left
        EXPECT_EQ(readFile(program + QLatin1Char('/') + QString::fromUtf8(name)), QByteArray("/data/new/\r\n"));
        EXPECT_TRUE(entries(configDir()).isEmpty());
    }
}

// The program folder lies below a regular file and cannot be made, so the write goes to the
// configuration folder, which the fixture never created, and still succeeds.
TEST_F(SettingsFile, UnwritableProgramFolderWritesTheConfigurationFolder)
{
    // A program folder below a regular file can be neither created nor written.
    writeFile(path(QStringLiteral("plain-file")), "x");
    m_ctx.env.programDir = path(QStringLiteral("plain-file/program"));
    m_ctx.state.shared.save_root = QStringLiteral("/data/clips");

    EXPECT_TRUE(writeSettingsFile(m_ctx));

    EXPECT_EQ(readFile(iniPath(configDir())), QByteArray("/data/clips\r\n"));
}

// With no file anywhere and no usable program folder, the home-folder default is written to the
// configuration folder.
TEST_F(SettingsFile, FirstStartInUnwritableProgramFolderCreatesTheFileInTheConfigurationFolder)
{
    writeFile(path(QStringLiteral("plain-file")), "x");
    m_ctx.env.programDir = path(QStringLiteral("plain-file/program"));

    loadSaveRoot(m_ctx);

    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
    EXPECT_EQ(readFile(iniPath(configDir())), (homeDir() + QStringLiteral("\r\n")).toUtf8());
}

// Both folders lie below a regular file, so the write returns false and leaves the root in memory
// as it was.
TEST_F(SettingsFile, WriteFailingEverywhereKeepsTheSaveRoot)
{
    writeFile(path(QStringLiteral("plain-file")), "x");
    m_ctx.env.programDir = path(QStringLiteral("plain-file/program"));
    m_ctx.env.configDir = path(QStringLiteral("plain-file/config"));
    m_ctx.state.shared.save_root = QStringLiteral("/data/clips");

    EXPECT_FALSE(writeSettingsFile(m_ctx));
    EXPECT_EQ(m_ctx.state.shared.save_root, QStringLiteral("/data/clips"));

    // At start-up the program goes on with the default in memory.
    loadSaveRoot(m_ctx);
    // Loading then finds no file, so the in-memory root becomes the home folder.
    EXPECT_EQ(m_ctx.state.shared.save_root, homeDir());
}

// A write-protected program folder keeps its installed file, and the new root goes to the
// configuration folder; the test skips or fails where permission bits cannot stop this process.
TEST_F(SettingsFile, ReadOnlyProgramFolderKeepsItsFile)
{
    writeFile(iniPath(programDir()), "/data/installed\r\n");
    if (!lockFolder(programDir()))
        TOLVIN_SKIP_OR_FAIL("permission bits do not stop writes for this user (root without the unprivileged runner?)");
    m_ctx.state.shared.save_root = QStringLiteral("/data/clips");

    EXPECT_TRUE(writeSettingsFile(m_ctx));

    EXPECT_EQ(readFile(iniPath(programDir())), QByteArray("/data/installed\r\n"));
    EXPECT_EQ(readFile(iniPath(configDir())), QByteArray("/data/clips\r\n"));
}

// The program folder cannot be made and the configuration folder is write-protected, so the write
// fails, the old bytes stay and memory keeps the new root.
TEST_F(SettingsFile, FailedWriteLeavesTheExistingFile)
{
    makeFolder(configDir());
    writeFile(iniPath(configDir()), "/data/old\r\n");
    writeFile(path(QStringLiteral("plain-file")), "x");
    m_ctx.env.programDir = path(QStringLiteral("plain-file/program"));
    if (!lockFolder(configDir()))
        TOLVIN_SKIP_OR_FAIL("permission bits do not stop writes for this user (root without the unprivileged runner?)");
    m_ctx.state.shared.save_root = QStringLiteral("/data/new");

    EXPECT_FALSE(writeSettingsFile(m_ctx));

    EXPECT_EQ(readFile(iniPath(configDir())), QByteArray("/data/old\r\n"));
    EXPECT_EQ(m_ctx.state.shared.save_root, QStringLiteral("/data/new"));
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

// False for system folders such as /usr/bin, /bin and /usr/games, for a usr/bin below a staging
// tree, and for an empty folder. True for a private copy, even one in myusr/bin.
TEST(SettingsPlace, OnlyACopyRunFromItsOwnFolderKeepsItsFileBesideItself)
{
    const struct {
        const char* folder;
        bool beside;
    } cases[] = {
        {"/usr/bin", false},  // the package, cmake --install to /usr
        {"/usr/local/bin", false},  // cmake --install to /usr/local
        {"/bin", false},
        {"/usr/games", false},
        {"/tmp/stage/usr/bin", false},  // a package's tree before it is installed
        {"/opt/tolvin", true},
        {"/home/user/tolvin", true},
        {"/home/user/tolvin/bin", true},
        {"/home/user/myusr/bin", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepsSettingsBesideProgram(QString::fromUtf8(c.folder)), c.beside) << c.folder;
}

// Only a non-empty absolute path without CR or LF is storable, since a line end inside the root
// would split it when read back.
TEST(SettingsPlace, ASaveRootIsStoredOnlyAsAWholePathOnOneLine)
{
    const struct {
        const char* root;
        bool storable;
    } cases[] = {
        {"/data/clips", true},  {"/", true},           {"/data/錄影", true},
        {"/data/a b", true},    {"/data/a\nb", false}, {"/data/a\rb", false},
        {"/data/a\r\n", false}, {"clips", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isStorableSaveRoot(QString::fromUtf8(c.root)), c.storable) << c.root;
}

}  // namespace
}  // namespace tolvin
