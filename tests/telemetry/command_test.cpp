// `tolvin --telemetry`: what the parser makes of the arguments, and the real
// program run without a display: exit codes, its one line, and the file it
// writes (never over an existing one, nothing when there is nothing to write),
// with its digest file beside it.
#include "../engine/engine_clips.h"
#include "command_line.h"
#include "telemetry_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <cmath>

namespace tolvin::test {
namespace {

TEST(TelemetryCommandLine, ParsesTheStretchAndTheFile)
{
    using A = CommandLine::Action;
    const QString cwd = QDir::currentPath();
    const double all = std::numeric_limits<double>::infinity();
    struct Case {
        QStringList args;
        A action;
        double from, to;
        bool gpx;
        QString message;  // Error: part of the text
    };
    const Case cases[] = {
        {{"--telemetry", "c.avi", "--gpx", "t.gpx"}, A::Telemetry, 0, all, true, {}},
        {{"--csv", "t.csv", "--from", "1.5", "--telemetry", "c.avi"}, A::Telemetry, 1.5, all, false, {}},
        {{"--telemetry", "c.avi", "--from", "1", "--to", "2", "--csv", "t.csv"}, A::Telemetry, 1, 2, false, {}},
        {{"--telemetry", "c.avi"}, A::Error, 0, 0, false, "缺少 --gpx 或 --csv"},
        {{"--telemetry", "c.avi", "--gpx", "a", "--csv", "b"}, A::Error, 0, 0, false, "只能給一個"},
        {{"--telemetry", "c.avi", "--out", "a.csv"}, A::Error, 0, 0, false, "不接受 --out"},
        {{"--export", "c.avi", "--from", "0", "--to", "1", "--gpx", "a.gpx"},
         A::Error,
         0,
         0,
         false,
         "只能與 --telemetry"},
        {{"--telemetry", "c.avi", "--from", "3", "--to", "2", "--csv", "a"},
         A::Error,
         0,
         0,
         false,
         "--from 不能在 --to 之後"},
        {{"--telemetry", "c.avi", "--burn-time", "--csv", "a"}, A::Error, 0, 0, false, "不接受 --burn-time"},
        {{"--telemetry", "c.avi", "--repair", "c.avi", "--csv", "a"}, A::Error, 0, 0, false, "擇一"},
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
        EXPECT_EQ(parsed.gpx, c.gpx);
    }
    EXPECT_TRUE(parseCommandLine({"tolvin", "--help"}).text.contains("--telemetry"));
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
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVIN_EXECUTABLE), args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(TelemetryCommand, WritesTheStretchNeverOverAFileNothingWithoutData)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("00000001.AVI");
    ASSERT_TRUE(writeAll(clip, buildTelemetryAvi(readAll(EngineClips::get().mjpeg),
                                                 telemetryInserts(FixtureLayout::Gps0), Placement::NoIdx1)));
    const QString csv = dir.filePath("t.csv");
    ProcessRun run = runTolvin({"--telemetry", clip, "--from", "0.9", "--to", "2.0", "--csv", csv});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("已寫入 %1\n").arg(QDir::toNativeSeparators(csv))))
        << run.out.toStdString();
    // As every export: the file's digest beside it, as sha256sum -c reads it,
    // and the clip's and the file's digests printed.
    const QByteArray digest = QCryptographicHash::hash(readAll(csv), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(readAll(csv + ".sha256"), digest + "  t.csv\n");
    EXPECT_TRUE(run.out.contains(QString::fromLatin1(digest))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(
        QString::fromLatin1(QCryptographicHash::hash(readAll(clip), QCryptographicHash::Sha256).toHex())));
    const QStringList lines = QString::fromUtf8(readAll(csv)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();  // header + fixes at 1.0, 1.5, 2.0
    EXPECT_EQ(lines[1], QString("1,2026-12-13T10:20:01Z,25.05,121.52291667,-4,31,92,,,"));

    // An existing file is left as it is.
    run = runTolvin({"--telemetry", clip, "--csv", csv});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("輸出檔已經存在")) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(readAll(csv)).split("\r\n", Qt::SkipEmptyParts).size(), 4);

    const QString gpx = dir.filePath("t.gpx");
    run = runTolvin({"--telemetry", clip, "--gpx", gpx});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(readAll(gpx)).count("<trkpt "), 6);

    // No telemetry, or none in the stretch, or no clip: exit 1 and no file.
    const QString plain = dir.filePath("00000002.AVI");
    ASSERT_TRUE(writeAll(plain, readAll(EngineClips::get().mjpeg)));
    const QString none = dir.filePath("none.gpx");
    run = runTolvin({"--telemetry", plain, "--gpx", none});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("沒有 GPS")) << run.err.toStdString();
    // An existing file is refused before the clip is read (a clip without
    // telemetry would say so first).
    run = runTolvin({"--telemetry", plain, "--csv", csv});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("輸出檔已經存在")) << run.err.toStdString();
    run = runTolvin({"--telemetry", clip, "--from", "0", "--to", "0.4", "--gpx", none});
    EXPECT_EQ(run.code, 1);
    run = runTolvin({"--telemetry", dir.filePath("missing.AVI"), "--gpx", none});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("找不到")) << run.err.toStdString();
    // A FIFO in the clip's place is refused at once, never waited on.
    const QString fifo = dir.filePath("00000003.AVI");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    run = runTolvin({"--telemetry", fifo, "--gpx", none});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("不是一般的檔案")) << run.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 6)
        << "t.csv, t.gpx, their digest files and the two clips only";
}

}  // namespace
}  // namespace tolvin::test
