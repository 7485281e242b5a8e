// `tolvin --export` and `tolvin --repair`: what the parser makes of the
// arguments, and the real program run as a process without a display: exit
// codes, the one line it prints, and the file it leaves (or not).
#include "command_line.h"
#include "media_check.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace tolvin {
namespace {

// Each case runs parseCommandLine with "tolvin" put in front as argv[0]; options may come in any
// order, and relative paths are resolved against the current folder, e.g. "x.mp4" becomes cwd +
// "/x.mp4" while "/t/x.mkv" stays as given.
TEST(ExportCommandLine, ParsesTheWorkWithoutAWindow)
{
    using A = CommandLine::Action;
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList args;
        A action;
        // Only checked for Export and Repair cases; Repair cases expect 0 for both.
        double from, to;
        bool burn;
        QString out;
        QString message;  // Error: part of the text
    };
    // The error cases cover a missing --out, a missing --from or --to, --from after --to, negative
    // seconds, --burn-time needing .mp4, a plain export refusing .mp4, repair needing .avi and
    // refusing --burn-time, both actions at once, an option without its value, a stray argument,
    // and an option standing where a file name should be.
    const Case cases[] = {
        {{"--export", "c.avi", "--from", "1.5", "--to", "3", "--burn-time", "--out", "x.mp4"},
         A::Export,
         1.5,
         3,
         true,
         cwd + "/x.mp4",
         {}},
        {{"--out", "/t/x.mkv", "--to", "3", "--from", "0", "--export", "c.avi"},
         A::Export,
         0,
         3,
         false,
         "/t/x.mkv",
         {}},
        {{"--repair", "c.avi", "--out", "x.avi"}, A::Repair, 0, 0, false, cwd + "/x.avi", {}},
        {{"--export", "c.avi", "--from", "0", "--to", "3"}, A::Error, 0, 0, false, {}, "缺少 --out"},
        {{"--export", "c.avi", "--to", "3", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, "需要 --from 與 --to"},
        {{"--export", "c.avi", "--from", "4", "--to", "3", "--out", "x.mkv"},
         A::Error,
         0,
         0,
         false,
         {},
         "--from 不能在 --to 之後"},
        {{"--export", "c.avi", "--from", "-1", "--to", "3", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, "秒數"},
        {{"--export", "c.avi", "--from", "0", "--to", "3", "--out", "x.mkv", "--burn-time"},
         A::Error,
         0,
         0,
         false,
         {},
         ".mp4"},
        {{"--export", "c.avi", "--from", "0", "--to", "3", "--out", "x.mp4"},
         A::Error,
         0,
         0,
         false,
         {},
         ".mkv 或 .avi"},
        {{"--repair", "c.avi", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, ".avi"},
        {{"--repair", "c.avi", "--burn-time", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "不接受"},
        {{"--repair", "c.avi", "--export", "c.avi", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "擇一"},
        {{"--repair", "c.avi", "--out"}, A::Error, 0, 0, false, {}, "缺少值"},
        {{"--export", "c.avi", "extra", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "不明的參數"},
        // An option where the clip or the output file should be: that file is missing.
        {{"--export", "--from", "0", "--to", "3", "--out", "x.mkv"},
         A::Error,
         0,
         0,
         false,
         {},
         "--export 後面缺少影片檔"},
        {{"--repair", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "--repair 後面缺少影片檔"},
        {{"--export", "c.avi", "--from", "0", "--to", "3", "--out", "--burn-time"},
         A::Error,
         0,
         0,
         false,
         {},
         "--out 後面缺少輸出檔"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine parsed = parseCommandLine(QStringList{"tolvin"} + c.args);
        ASSERT_EQ(parsed.action, c.action) << parsed.text.toStdString();
        // Error cases check only that the text holds the expected fragment; the other fields are
        // not looked at.
        if (c.action == A::Error) {
            EXPECT_TRUE(parsed.text.contains(c.message)) << parsed.text.toStdString();
            continue;
        }
        // The clip path is resolved like --out, so every success case's "c.avi" must become cwd +
        // "/c.avi".
        EXPECT_EQ(parsed.path, cwd + "/c.avi");
        EXPECT_EQ(parsed.from, c.from);
        EXPECT_EQ(parsed.to, c.to);
        EXPECT_EQ(parsed.burnTime, c.burn);
        EXPECT_EQ(parsed.out, c.out);
    }
    // --help gives text naming --export; its action is not checked.
    EXPECT_TRUE(parseCommandLine({"tolvin", "--help"}).text.contains("--export"));
}

// An empty array when the file cannot be opened, so a missing file hashes as zero bytes instead of
// failing here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lower-case hex of the digest, the form sha256sum prints.
QString sha256(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
}

// code stays -1 for a killed or crashed run; out and err hold decoded stdout and stderr.
struct ProcessRun {
    int code = -1;
    QString out, err;
};

// Runs the program with `args`; `whileRunning`, when given, is called with
// its process id once it has printed something on stderr. A run longer than
// `timeoutMs` is killed (code -1).
ProcessRun runTolvin(const QStringList& args, const std::function<void(qint64)>& whileRunning = {},
                     int timeoutMs = 120000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the display variables starts the program with no display to connect to, which is
    // what these tests require it to survive.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVIN_EXECUTABLE), args);
    QByteArray err;
    // Only with a callback: stderr is read until its first bytes arrive, the process ends, or
    // waitForReadyRead times out, and the callback gets the pid only if the process still runs;
    // those bytes stay in err and go before the rest of stderr.
    if (whileRunning && process.waitForStarted(10000)) {
        process.setReadChannel(QProcess::StandardError);
        while (err.isEmpty() && process.state() == QProcess::Running && process.waitForReadyRead(timeoutMs))
            err += process.readAllStandardError();
        if (process.state() == QProcess::Running) whileRunning(process.processId());
    }
    // On timeout the process is killed and a default ProcessRun returned, so code is -1 and both
    // outputs are empty.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash is not a NormalExit and also reports -1, so it never matches an expected exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(err + process.readAllStandardError())};
}

TEST(ExportCommand, RunsWithoutADisplayAndAnswersWithItsExitCode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath("00000001.AVI");
    const QString cut = dir.filePath("00000002.AVI");
    QString error;
    ASSERT_TRUE(test::makeClip(clip, {}, &error)) << error.toStdString();
    ASSERT_TRUE(QFile::copy(clip, cut));
    // The copy is cut to half its size, giving the repair case a damaged clip while the whole clip
    // stays untouched.
    ASSERT_TRUE(test::cutClip(cut, QFileInfo(cut).size() / 2, true));

    struct Case {
        QStringList args;
        int code;
        QString line;  // the stdout line (success) or part of the stderr line (failure)
        QString written;  // the file that must exist afterwards; empty: none new
    };
    const QString d = dir.path() + "/";
    // Cases run in order in one folder: a.mkv from the second case and fixed.avi from the third
    // make the later cases refuse with the output-exists message, even for the missing none.avi,
    // so the output is checked before the input is opened; exit 2 comes from the parser's refusal,
    // 1 from refusals at run time.
    const Case cases[] = {
        {{"--export", clip, "--from", "0.5", "--to", "1.5", "--burn-time", "--out", d + "a.mp4"},
         0,
         "已寫入 " + d + "a.mp4",
         d + "a.mp4"},
        {{"--export", clip, "--from", "0.5", "--to", "1.5", "--out", d + "a.mkv"},
         0,
         "已寫入 " + d + "a.mkv",
         d + "a.mkv"},
        {{"--repair", cut, "--out", d + "fixed.avi"}, 0, "已寫入 " + d + "fixed.avi", d + "fixed.avi"},
        {{"--export", clip, "--from", "0", "--to", "1", "--out", d + "a.mkv"}, 1, "輸出檔已經存在", {}},
        // refused before the clip is read: the missing clip is not looked for
        {{"--export", d + "none.avi", "--from", "0", "--to", "1", "--out", d + "a.mkv"}, 1, "輸出檔已經存在", {}},
        {{"--repair", d + "none.avi", "--out", d + "fixed.avi"}, 1, "輸出檔已經存在", {}},
        {{"--export", d + "none.avi", "--from", "0", "--to", "1", "--out", d + "b.mkv"}, 1, "無法開啟影片", {}},
        {{"--repair", clip, "--out", d + "b.avi"}, 1, "不需要修復", {}},
        {{"--export", clip, "--from", "0", "--to", "1", "--out", d + "b.mp4"}, 2, ".mkv 或 .avi", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Hidden entries are listed too, so a leftover hidden file would break the comparison.
        const QStringList before = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const ProcessRun run = runTolvin(c.args);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        const QStringList after = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.code == 0) {
            // The file written, then the clip's and the file's SHA-256 as sha256sum prints them.
            const QStringList lines = run.out.split('\n');
            // Five pieces: the four printed lines each end in a newline, leaving an empty piece
            // after split.
            ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
            EXPECT_EQ(lines[0], c.line);
            // The second line names the checksum file written beside the output.
            EXPECT_TRUE(lines[1].contains(c.written + ".sha256")) << lines[1].toStdString();
            EXPECT_EQ(lines[2], sha256(c.args[1]) + "  " + c.args[1]);
            EXPECT_EQ(lines[3], sha256(c.written) + "  " + c.written);
            EXPECT_TRUE(QFileInfo(c.written).isFile());
            EXPECT_EQ(readAll(c.written + ".sha256"),
                      (sha256(c.written) + "  " + QFileInfo(c.written).fileName() + "\n").toUtf8());
            // Success adds exactly two entries, the output and its .sha256 file.
            EXPECT_EQ(after.size(), before.size() + 2);
        } else {
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_TRUE(run.err.contains(c.line)) << run.err.toStdString();
            // A failed run must leave the folder exactly as it was.
            EXPECT_EQ(after, before);
        }
    }
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

// Each test gets a fresh temporary folder holding a 3 s, 10 fps MJPEG clip named 00000001.AVI.
class ExportCommandInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(test::makeClip(clip, {test::VideoCodec::Mjpeg, 3.0, 10}, &error)) << error.toStdString();
    }
    QStringList entries() const
    {
        // System entries are included so the fifo made by a test is counted too.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    // Declared after dir, so dir is already built when this initialiser calls filePath.
    QString clip = dir.filePath("00000001.AVI");
};

// For each of the four signals, runTolvin sends it once the program has written its first stderr
// output, and the run must end with code 130, the cancel message, and no new entry in the folder.
TEST_F(ExportCommandInput, ClosingTheTerminalOrAQuitKeyCancelsLikeCtrlC)
{
    // A burned export of 60 s at 640x480 runs long enough to be stopped.
    const QString longClip = path("00000002.AVI");
    QString error;
    ASSERT_TRUE(test::makeClip(longClip, {test::VideoCodec::Mjpeg, 60.0, 10, 640, 480}, &error)) << error.toStdString();
    const QStringList before = entries();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const ProcessRun run =
            runTolvin({"--export", longClip, "--from", "0", "--to", "59", "--burn-time", "--out", path("stopped.mp4")},
                      [&](qint64 pid) { ::kill(pid_t(pid), signal); });
        EXPECT_EQ(run.code, 130) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("已取消"))) << run.err.toStdString();
        EXPECT_EQ(entries(), before);  // no .part file left
    }
}

// A fifo, /dev/zero and a folder must each be refused with code 1 and their message; the 15 s
// timeout turns a run that blocked on the fifo into code -1, which fails the test.
TEST_F(ExportCommandInput, AnythingButARegularFileIsRefusedAtOnce)
{
    const QString fifo = path("00000003.AVI");
    // Mode 0600; the assertion stops the test where a fifo cannot be made.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path("MOVIE");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList before = entries();
    struct Case {
        QStringList args;
        QString why;
    };
    const Case cases[] = {
        {{"--repair", fifo, "--out", path("r.avi")}, "不是一般的檔案"},
        {{"--export", fifo, "--from", "0", "--to", "1", "--out", path("c.mkv")}, "不是一般的檔案"},
        {{"--export", fifo, "--from", "0", "--to", "1", "--burn-time", "--out", path("b.mp4")}, "不是一般的檔案"},
        {{"--repair", "/dev/zero", "--out", path("z.avi")}, "不是一般的檔案"},
        {{"--export", folder, "--from", "0", "--to", "1", "--out", path("f.mkv")}, "資料夾"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessRun run = runTolvin(c.args, {}, 15000);
        EXPECT_EQ(run.code, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.why)) << run.err.toStdString();
        EXPECT_EQ(entries(), before);
    }
}

// The garbage file is 4096 copies of one byte, which cannot decode as a clip; each failure must
// hold the expected Chinese words, and where the system's English text appears at all it must
// follow a full-width opening parenthesis.
TEST_F(ExportCommandInput, EveryMessageIsInTraditionalChinese)
{
    QFile garbage(path("00000004.AVI"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\x5a'));
    garbage.close();
    const QStringList before = entries();
    struct Case {
        QStringList args;
        QString says;  // the Chinese words
        QString english;  // the system's words, which may stand only in parentheses after them
    };
    const Case cases[] = {
        {{"--export", path("none.avi"), "--from", "0", "--to", "1", "--out", path("a.mkv")}, "找不到", "No such file"},
        {{"--export", path("00000004.AVI"), "--from", "0", "--to", "1", "--out", path("a.mkv")},
         "資料無效",
         "Invalid data"},
        {{"--export", dir.path(), "--from", "0", "--to", "1", "--out", path("a.mkv")}, "資料夾", "No such file"},
        {{"--repair", path("none.avi"), "--out", path("a.avi")}, "找不到", "No such file"},
        {{"--export", clip, "--from", "20", "--to", "30", "--out", path("a.mkv")}, "沒有畫面", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessRun run = runTolvin(c.args);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        if (!c.english.isEmpty() && run.err.contains(c.english)) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("（") + c.english)) << run.err.toStdString();
        }
        EXPECT_EQ(entries(), before);
    }
}

// A --to of 1e18 s is far past the clip's end; the export still succeeds, is cut at the end, and
// prints a note after the written-file line.
TEST_F(ExportCommandInput, AStretchPastTheEndIsCutThereAndSaysSo)
{
    const ProcessRun run =
        runTolvin({"--export", clip, "--from", "0", "--to", "1e18", "--burn-time", "--out", path("all.mp4")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "已寫入 " + path("all.mp4"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("注意：結束時間"))) << run.out.toStdString();
    // 30 frames is the whole clip, 3 s at 10 fps.
    EXPECT_EQ(test::decodedFrames(path("all.mp4")).hashes.size(), 30);
    EXPECT_NEAR(test::probedDuration(path("all.mp4")), 3.0, 0.1);
}

}  // namespace
}  // namespace tolvin
