// The burned export with masks, judged on the exported file's pixels: the
// plate of a generated clip, tracked from one drawn box, never shows on any
// frame; and `tolvin --track` / `tolvin --export --masks --no-sound` run as
// processes: no sound stream with --no-sound, and a masks file that is
// damaged, another clip's or nonsense refused with nothing written.

#include "command_line.h"
#include "export_work.h"
#include "mask_paint.h"
#include "mask_store.h"
#include "mask_tracker.h"
#include "plate_clip.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

// Result of one child process run: code stays -1 when the run timed out or did not end with a
// normal exit, and out and err hold its decoded standard output and standard error.
struct ProcessRun {
    int code = -1;
    QString out, err;
};

// Runs the program to completion and waits at most 300000 ms (five minutes). On time out it kills
// the child and returns a default ProcessRun, so callers see code -1 and empty texts rather than
// hanging.
ProcessRun runProgram(const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the test's environment minus DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, so
    // it runs without inheriting any display setting.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(300000)) {
        process.kill();
        // Waits again after kill so the child has ended before the function returns.
        process.waitForFinished();
        return {};
    }
    // A crash maps to -1 even if an exit code is readable, so checks for code 0 or 1 cannot pass
    // on a crashed run.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

ProcessRun runTolvin(const QStringList& args) { return runProgram(QStringLiteral(TOLVIN_EXECUTABLE), args); }

// The kinds of stream ffprobe finds in `file`, one a line ("video", "audio").
QString streamKinds(const QString& file)
{
    // With -of csv=p=0 ffprobe prints only each stream's codec_type, one per line, so a file with
    // a video and an audio stream yields "video\naudio\n". Callers compare that text exactly.
    return runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file}).out;
}

// Clip, masks file and plate picture are made once per suite and shared by every test through the
// static pointers. Each test writes only into its own m_out directory.
class MaskedExport : public ::testing::Test {
protected:
    // The plate clip, and its masks tracked (CSRT) from the plate's box on frame 15.
    static void SetUpTestSuite()
    {
        // Allocated on the heap so the directory outlives single tests; TearDownTestSuite deletes
        // it, which removes the clip and masks.json.
        s_dir = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(test::makePlateClip(clip(), &error)) << error.toStdString();
        // At 1.5 s and the plate clip's 10 frames per second this is frame 15, the same frame
        // whose plateBox is drawn.
        TrackRequest request{clip(), 1.5, {test::plateBox(15)}, TrackerKind::Csrt};
        const TrackResult result = trackMasks(request);
        ASSERT_EQ(result.status, WorkResult::Status::Done) << result.error.toStdString();
        // Saved to masks() so the exports and the refusal test read the masks from a file, as the
        // command line does.
        ASSERT_TRUE(saveMasks(masks(), result.masks, &error)) << error.toStdString();
        // plate.png in the suite directory is only scratch space. The image kept is the unscaled
        // plate, used as the model in plateCorrelation.
        s_plate = new QImage(test::platePicture(s_dir->filePath("plate.png")));
        ASSERT_FALSE(s_plate->isNull());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_plate;
        s_dir = nullptr;
        s_plate = nullptr;
    }
    // Each test writes into m_out, so an invalid temporary directory stops the test before any
    // export runs.
    void SetUp() override { ASSERT_TRUE(m_out.isValid()); }

    static QString clip() { return s_dir->filePath("00000001.AVI"); }
    static QString masks() { return s_dir->filePath("masks.json"); }
    QString out(const QString& name) const { return m_out.filePath(name); }

    // The burned export of the whole clip, with the masks when `look` is given.
    WorkResult exportClip(const QString& path, const std::optional<MaskLook>& look, bool noSound = false)
    {
        // Frames are 0.1 s apart, so from 0 to 5.95 s takes in frame 59 at 5.9 s, the last of the
        // 60 frames. The whole clip is exported, burned time included.
        ExportRequest request;
        request.clip = clip();
        request.from = 0;
        request.to = 5.95;
        request.burnTime = true;
        request.out = path;
        request.recordingStart = QStringLiteral("2024-05-01 08:00:00");
        // Only a given look attaches masks() and the look. With std::nullopt the request carries
        // no masks at all.
        if (look) {
            request.masks = masks();
            request.maskLook = *look;
        }
        request.noSound = noSound;
        return exportStretch(request);
    }

    // Shared across the suite's tests. They are null outside SetUpTestSuite and TearDownTestSuite.
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QImage* s_plate = nullptr;
    // One per test object, so each test's outputs are deleted when that test ends.
    QTemporaryDir m_out;
};

TEST_F(MaskedExport, ThePlateNeverShowsOnAnyFrame)
{
    // Without masks the measure sees the plate, so its low values below mean something.
    const QString plain = out("plain.mp4");
    const WorkResult plainResult = exportClip(plain, std::nullopt);
    ASSERT_TRUE(plainResult.ok()) << plainResult.error.toStdString();
    // Frames 0, 15, 40 and 59 all lie outside the hidden frames 24 to 26. There the plate is in
    // sight, and a correlation above 0.7 proves the measure finds it.
    for (const int frame : {0, 15, 40, 59})
        EXPECT_GT(test::plateCorrelation(test::extractFrame(plain, frame), test::plateBox(frame), *s_plate), 0.7)
            << "plain export, frame " << frame;

    // Pixelation as the export does it by default. (A blur, or finer cells,
    // keep the plate's coarse shape, which this measure finds: they are not
    // judged here.)
    const struct {
        const char* name;
        MaskLook look;
    } looks[] = {{"pixelate.mp4", MaskLook{}}};
    for (const auto& c : looks) {
        SCOPED_TRACE(c.name);
        const WorkResult result = exportClip(out(c.name), c.look);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(result.digestFile));
        // Every frame is judged, including 24 to 26, where the bar already hides the plate. The
        // 0.3 limit sits well below the 0.7 the plain export clears.
        for (int frame = 0; frame < test::kPlateFrames; ++frame) {
            const QImage picture = test::extractFrame(out(c.name), frame);
            ASSERT_FALSE(picture.isNull()) << "frame " << frame;
            EXPECT_LT(test::plateCorrelation(picture, test::plateBox(frame), *s_plate), 0.3) << "frame " << frame;
        }
    }
}

TEST_F(MaskedExport, CommandLineTracksThenExportsWithoutSound)
{
    QString error;
    const QString withSound = out("00000002.AVI");
    // The clip is made with default makeClip settings. The sound.mp4 case below expects an audio
    // stream in its export.
    ASSERT_TRUE(test::makeClip(withSound, {}, &error)) << error.toStdString();
    const QString file = out("tracked.json");
    // Two boxes drawn at 1 s and the kcf tracker; the masks are written to tracked.json for the
    // exports below.
    ProcessRun run = runTolvin({"--track", withSound, "--at", "1", "--box", "100,60,60,40", "--box", "20,150,40,40",
                                "--tracker", "kcf", "--masks", file});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const std::optional<ClipMasks> made = loadMasks(file, withSound, &error);
    ASSERT_TRUE(made) << error.toStdString();
    // One mask per --box, and the first mask holds 30 boxes, one for each frame it covers.
    EXPECT_EQ(made->masks.size(), 2u);
    EXPECT_EQ(made->masks[0].boxes.size(), 30u);

    const struct {
        const char* name;
        bool noSound;
        const char* streams;
    } cases[] = {{"sound.mp4", false, "video\naudio\n"}, {"silent.mp4", true, "video\n"}};
    for (const auto& c : cases) {
        // No --mask-style is given, so the default look is used. The exported span is 0 to 2.9 s.
        QStringList args{"--export", withSound, "--masks", file, "--from", "0", "--to", "2.9", "--out", out(c.name)};
        if (c.noSound) args << "--no-sound";
        run = runTolvin(args);
        ASSERT_EQ(run.code, 0) << c.name << ": " << run.err.toStdString();
        // The exact text is compared: the sound export must list video then audio, and the silent
        // one video alone.
        EXPECT_EQ(streamKinds(out(c.name)), QString::fromLatin1(c.streams)) << c.name;
    }
}

TEST_F(MaskedExport, RefusedMasksFilesWriteNothing)
{
    QFile source(masks());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    QString error;
    const QString other = out("00000003.AVI");
    ASSERT_TRUE(test::makeClip(other, {}, &error)) << error.toStdString();
    // The good file is parsed so a single box can be moved and then written back as a third,
    // nonsensical file.
    std::optional<ClipMasks> moved = masksFromJson(good, nullptr, &error);
    ASSERT_TRUE(moved) << error.toStdString();
    moved->masks[0].boxes[20].moveLeft(5000);  // far right of the 320-pixel picture
    const struct {
        const char* what;
        QByteArray json;
        QString clip;
        const char* says;
    } cases[] = {
        {"damaged", good.left(good.size() - 40), clip(), "損壞"},
        {"another clip's", good, other, "另一個影片"},
        {"a box beyond the picture", masksToJson(*moved), clip(), "不在畫面內"},
    };
    // Every case reuses the names masks.json and refused.mp4. Because each run must leave nothing
    // behind, a case cannot pass on a file left by the one before it.
    for (const auto& c : cases) {
        const QString file = out("masks.json");
        // Removing the file first means the new file holds only c.json.
        QFile::remove(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.json);
        f.close();
        const QString target = out("refused.mp4");
        const ProcessRun run =
            runTolvin({"--export", c.clip, "--masks", file, "--from", "0", "--to", "2", "--out", target});
        // Exit code 1 marks a refusal. A crash or a time out gives -1 and fails here.
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << c.what << ": " << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << c.what;
        // Matches both "*.mp4*" and hidden ".*mp4*" names, so a half-written or temporary output
        // next to the target also counts as something written.
        EXPECT_EQ(QDir(m_out.path()).entryList({"*.mp4*", ".*mp4*"}, QDir::Files | QDir::Hidden).size(), 0) << c.what;
    }
}

// Painting changes the box's pixels and nothing else, on every plane.
TEST(MaskPaint, OnlyTheBoxChanges)
{
    // A single plane with w bytes per row and no padding, which is why w is passed twice below.
    const int w = 40, h = 30;
    // Lies wholly inside the 40x30 plane: it covers x 7..26 and y 5..18, 280 pixels in all.
    const QRect box(7, 5, 20, 14);
    // Both kinds are tried at several strengths, down to the weakest blur of strength 1.
    for (const MaskLook look : {MaskLook{MaskLook::Kind::Pixelate, 6}, MaskLook{MaskLook::Kind::Blur, 6},
                                MaskLook{MaskLook::Kind::Pixelate, 10}, MaskLook{MaskLook::Kind::Blur, 1}}) {
        std::vector<uint8_t> plane(size_t(w * h));
        // Neighbouring bytes differ by 7919 mod 251 = 138 (mod 251). Almost every pixel differs
        // from the next, so any smoothing changes it.
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t((i * 7919) % 251);  // a busy texture
        const std::vector<uint8_t> before = plane;
        hideInPlane(plane.data(), w, w, h, box, look);
        int changedInside = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y * w + x);
                if (box.contains(x, y))
                    changedInside += plane[i] != before[i];
                else
                    EXPECT_EQ(plane[i], before[i]) << x << "," << y;
            }
        // With a 20x14 box, 280 * 9 / 10 = 252, so at least 253 of the 280 box pixels must have
        // changed.
        EXPECT_GT(changedInside, box.width() * box.height() * 9 / 10);
    }
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

TEST(MaskCommandLine, ParsesTrackingAndTheMaskedExport)
{
    using A = CommandLine::Action;
    // Relative file names are expected back joined to the current directory, as in cwd +
    // "/m.json".
    const QString cwd = QDir::currentPath();
    const CommandLine track = parseCommandLine({"tolvin", "--track", "c.avi", "--at", "2.5", "--box", "1,2,30,40",
                                                "--box", "5,6,10,12", "--tracker", "kcf", "--masks", "m.json"});
    ASSERT_EQ(track.action, A::Track) << track.text.toStdString();
    EXPECT_EQ(track.at, 2.5);
    EXPECT_EQ(track.boxes, (QList<QRect>{QRect(1, 2, 30, 40), QRect(5, 6, 10, 12)}));
    EXPECT_TRUE(track.kcf);
    EXPECT_EQ(track.masks, cwd + "/m.json");

    const CommandLine masked =
        parseCommandLine({"tolvin", "--export", "c.avi", "--masks", "m.json", "--mask-style", "blur", "--mask-strength",
                          "7", "--no-sound", "--from", "0", "--to", "3", "--out", "x.mp4"});
    ASSERT_EQ(masked.action, A::Export) << masked.text.toStdString();
    // --burn-time is not passed; --masks on an export alone must turn burnTime on.
    EXPECT_TRUE(masked.burnTime);  // implied
    EXPECT_TRUE(masked.noSound);
    EXPECT_TRUE(masked.blur);
    EXPECT_EQ(masked.maskStrength, 7);
    EXPECT_EQ(masked.masks, cwd + "/m.json");

    const struct {
        QStringList args;
        const char* message;
    } errors[] = {
        {{"--track", "c.avi", "--at", "1", "--masks", "m.json"}, "至少一個 --box"},
        {{"--track", "c.avi", "--box", "1,1,8,8", "--masks", "m.json"}, "--at"},
        {{"--track", "c.avi", "--at", "1", "--box", "1,1,8,8"}, "--masks"},
        {{"--track", "c.avi", "--at", "1", "--box", "1,2,0,4", "--masks", "m.json"}, "X,Y,寬,高"},
        {{"--track", "c.avi", "--at", "1", "--box", "1,2,3", "--masks", "m.json"}, "X,Y,寬,高"},
        {{"--track", "c.avi", "--at", "1", "--box", "1,1,8,8", "--tracker", "mil", "--masks", "m.json"}, "csrt 或 kcf"},
        {{"--track", "c.avi", "--at", "1", "--box", "1,1,8,8", "--masks", "m.json", "--out", "x.mp4"},
         "--track 只接受"},
        {{"--track", "c.avi", "--at", "1", "--box", "1,1,8,8", "--masks", "--out"}, "缺少輸出檔"},
        {{"--export", "c.avi", "--from", "0", "--to", "1", "--box", "1,1,8,8", "--out", "x.mp4"}, "只能與 --track"},
        {{"--export", "c.avi", "--masks", "m.json", "--from", "0", "--to", "1", "--out", "x.mkv"}, ".mp4"},
        {{"--export", "c.avi", "--mask-style", "blur", "--from", "0", "--to", "1", "--out", "x.mp4"}, "需要 --masks"},
        {{"--export", "c.avi", "--masks", "m.json", "--mask-strength", "11", "--from", "0", "--to", "1", "--out",
          "x.mp4"},
         "1 到 10"},
        {{"--repair", "c.avi", "--no-sound", "--out", "x.avi"}, "只能與 --export"},
    };
    for (const auto& c : errors) {
        // The program name is put first, as in a real argument list, so c.args start at the first
        // option.
        const CommandLine parsed = parseCommandLine(QStringList{"tolvin"} + c.args);
        EXPECT_EQ(parsed.action, A::Error) << c.args.join(' ').toStdString();
        EXPECT_TRUE(parsed.text.contains(QString::fromUtf8(c.message)))
            << c.args.join(' ').toStdString() << ": " << parsed.text.toStdString();
    }
}

}  // namespace
}  // namespace tolvin
