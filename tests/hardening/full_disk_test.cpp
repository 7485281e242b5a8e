// The command-line writers on a disk that fills up (full_disk_preload.cpp):
// `tolvin --telemetry`, `--thumbnail` and `--repair` each say "磁碟空間不足",
// never the system's English words or an unknown error, exit 1 and leave
// nothing behind; with room enough the same runs write their files.
#include "../engine/engine_clips.h"
#include "../export/media_check.h"
#include "telemetry_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tolvin::test {
namespace {

struct ProcessRun {
    int code = -1;
    QString err;
};

// Runs the program with writes into `fullFolder` limited to `bytes` in all.
ProcessRun runOnFullDisk(const QStringList& args, const QString& fullFolder, qint64 bytes)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TOLVIN_FULL_DISK_LIBRARY));
    env.insert(QStringLiteral("TOLVIN_FULL_FOLDER"), fullFolder);
    env.insert(QStringLiteral("TOLVIN_FULL_BYTES"), QString::number(bytes));
    // A sanitised program accepts a library loaded ahead of its runtime.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVIN_EXECUTABLE), args);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(FullDisk, CommandsSayTheDiskIsFullAndLeaveNothingBehind)
{
    QTemporaryDir clips;
    QTemporaryDir full;
    ASSERT_TRUE(clips.isValid() && full.isValid());
    const QString folder = QFileInfo(full.path()).canonicalFilePath();
    const QString clip = clips.filePath("00000001.AVI");
    const QString cut = clips.filePath("00000002.AVI");
    QString error;
    ASSERT_TRUE(makeClip(clip, {}, &error)) << error.toStdString();
    ASSERT_TRUE(addTelemetryInPlace(clip, telemetryInserts(FixtureLayout::Gps0), Placement::InMovi));
    ASSERT_TRUE(QFile::copy(clip, cut));
    ASSERT_TRUE(cutClip(cut, QFileInfo(cut).size() / 2, true));

    const QString out = folder + QStringLiteral("/out");
    const QStringList commands[] = {
        {"--telemetry", clip, "--csv", out + ".csv"},
        {"--telemetry", clip, "--gpx", out + ".gpx"},
        {"--thumbnail", clip, out + ".png"},
        {"--repair", cut, "--out", out + ".avi"},
    };
    // No room at all, and room for a little (the first write comes back short).
    for (const qint64 room : {0, 100}) {
        for (const QStringList& args : commands) {
            SCOPED_TRACE((args.join(' ') + QStringLiteral(" with room for %1 bytes").arg(room)).toStdString());
            const ProcessRun run = runOnFullDisk(args, folder, room);
            EXPECT_EQ(run.code, 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("磁碟空間不足"))) << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(QStringLiteral("Unknown error"))) << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(QStringLiteral("No space"))) << run.err.toStdString();
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
                << run.err.toStdString();
        }
    }
    // With room enough the same runs write their files: the full disk was the only fault.
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProcessRun run = runOnFullDisk(args, folder, qint64(1) << 30);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
    }
    EXPECT_TRUE(QFileInfo(out + ".png").isFile());
    EXPECT_TRUE(QFileInfo(out + ".avi").isFile());
}

}  // namespace
}  // namespace tolvin::test
