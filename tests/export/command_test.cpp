// `tolvin --export` and `tolvin --repair`: what the parser makes of the
// arguments, and the real program run as a process without a display: exit
// codes, the one line it prints, and the file it leaves (or not).
#include "command_line.h"
#include "media_check.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace tolvin {
namespace {

TEST(ExportCommandLine, ParsesTheWorkWithoutAWindow)
{
    using A = CommandLine::Action;
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList args;
        A action;
        double from, to;
        bool burn;
        QString out;
        QString message;  // Error: part of the text
    };
    const Case cases[] = {
        {{"--export", "c.avi", "--from", "1.5", "--to", "3", "--burn-time", "--out", "x.mp4"}, A::Export, 1.5, 3, true, cwd + "/x.mp4", {}},
        {{"--out", "/t/x.mkv", "--to", "3", "--from", "0", "--export", "c.avi"}, A::Export, 0, 3, false, "/t/x.mkv", {}},
        {{"--repair", "c.avi", "--out", "x.avi"}, A::Repair, 0, 0, false, cwd + "/x.avi", {}},
        {{"--export", "c.avi", "--from", "0", "--to", "3"}, A::Error, 0, 0, false, {}, "缺少 --out"},
        {{"--export", "c.avi", "--to", "3", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, "需要 --from 與 --to"},
        {{"--export", "c.avi", "--from", "4", "--to", "3", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, "--from 不能在 --to 之後"},
        {{"--export", "c.avi", "--from", "-1", "--to", "3", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, "秒數"},
        {{"--export", "c.avi", "--from", "0", "--to", "3", "--out", "x.mkv", "--burn-time"}, A::Error, 0, 0, false, {}, ".mp4"},
        {{"--export", "c.avi", "--from", "0", "--to", "3", "--out", "x.mp4"}, A::Error, 0, 0, false, {}, ".mkv 或 .avi"},
        {{"--repair", "c.avi", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, ".avi"},
        {{"--repair", "c.avi", "--burn-time", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "不接受"},
        {{"--repair", "c.avi", "--export", "c.avi", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "擇一"},
        {{"--repair", "c.avi", "--out"}, A::Error, 0, 0, false, {}, "缺少值"},
        {{"--export", "c.avi", "extra", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "不明的參數"},
        // An option where the clip or the output file should be: that file is missing.
        {{"--export", "--from", "0", "--to", "3", "--out", "x.mkv"}, A::Error, 0, 0, false, {}, "--export 後面缺少影片檔"},
        {{"--repair", "--out", "x.avi"}, A::Error, 0, 0, false, {}, "--repair 後面缺少影片檔"},
        {{"--export", "c.avi", "--from", "0", "--to", "3", "--out", "--burn-time"}, A::Error, 0, 0, false, {}, "--out 後面缺少輸出檔"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine parsed = parseCommandLine(QStringList{"tolvin"} + c.args);
        ASSERT_EQ(parsed.action, c.action) << parsed.text.toStdString();
        if (c.action == A::Error) {
            EXPECT_TRUE(parsed.text.contains(c.message)) << parsed.text.toStdString();
            continue;
        }
        EXPECT_EQ(parsed.path, cwd + "/c.avi");
        EXPECT_EQ(parsed.from, c.from);
        EXPECT_EQ(parsed.to, c.to);
        EXPECT_EQ(parsed.burnTime, c.burn);
        EXPECT_EQ(parsed.out, c.out);
    }
    EXPECT_TRUE(parseCommandLine({"tolvin", "--help"}).text.contains("--export"));
}

struct ProcessRun {
    int code = -1;
    QString out, err;
};

ProcessRun runTolvin(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVIN_EXECUTABLE), args);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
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
    ASSERT_TRUE(test::cutClip(cut, QFileInfo(cut).size() / 2, true));

    struct Case {
        QStringList args;
        int code;
        QString line;      // the stdout line (success) or part of the stderr line (failure)
        QString written;   // the file that must exist afterwards; empty: none new
    };
    const QString d = dir.path() + "/";
    const Case cases[] = {
        {{"--export", clip, "--from", "0.5", "--to", "1.5", "--burn-time", "--out", d + "a.mp4"}, 0, "已寫入 " + d + "a.mp4", d + "a.mp4"},
        {{"--export", clip, "--from", "0.5", "--to", "1.5", "--out", d + "a.mkv"}, 0, "已寫入 " + d + "a.mkv", d + "a.mkv"},
        {{"--repair", cut, "--out", d + "fixed.avi"}, 0, "已寫入 " + d + "fixed.avi", d + "fixed.avi"},
        {{"--export", clip, "--from", "0", "--to", "1", "--out", d + "a.mkv"}, 1, "輸出檔已經存在", {}},
        {{"--export", d + "none.avi", "--from", "0", "--to", "1", "--out", d + "b.mkv"}, 1, "無法開啟影片", {}},
        {{"--repair", clip, "--out", d + "b.avi"}, 1, "不需要修復", {}},
        {{"--export", clip, "--from", "0", "--to", "1", "--out", d + "b.mp4"}, 2, ".mkv 或 .avi", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QStringList before = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const ProcessRun run = runTolvin(c.args);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        const QStringList after = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.code == 0) {
            EXPECT_EQ(run.out, c.line + "\n");
            EXPECT_TRUE(QFileInfo(c.written).isFile());
            EXPECT_EQ(after.size(), before.size() + 1);
        } else {
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_TRUE(run.err.contains(c.line)) << run.err.toStdString();
            EXPECT_EQ(after, before);
        }
    }
}

}  // namespace
}  // namespace tolvin
