// The snapshot's numbered file, the capture folder and the failure message, on
// temporary folders.
#include "capture_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace tolvin {
namespace {

// Each test gets a fresh temporary folder, which QTemporaryDir removes with the fixture. Every
// path the tests use is relative to it.
class CaptureFiles : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return QDir(m_tmp.path()).filePath(relative); }

    // ASSERT inside a void helper only returns from the helper. The test goes on, so callers see
    // the failure but are not stopped by it.
    static void writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An unreadable or missing file reads as empty, so comparing it with the expected content
    // fails rather than crashing.
    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden and system entries are listed too, so a leftover temporary file from a failed write
    // cannot hide from the emptiness checks.
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // A picture whose every pixel differs from its neighbours.
    static QImage pattern()
    {
        // At 37 by 21, x * 7 stays at most 252 and y * 11 at most 220, so no channel wraps. A
        // 24-bit row of 37 pixels is 111 bytes, so BMP row padding to 112 is exercised.
        QImage image(37, 21, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
        return image;
    }

    QTemporaryDir m_tmp;
};

TEST_F(CaptureFiles, MessageIsShotErrLineBreakDescriptionTitledWithoutIcon)
{
    // The failure message is a fixed title, the fixed line, a CR LF pair and the description
    // passed in, with no icon.
    const Message m = shotErrorMessage(QStringLiteral("disk full"));
    EXPECT_EQ(m.title, QStringLiteral("TOLVIN"));
    EXPECT_EQ(m.text, QStringLiteral("Shot err\r\ndisk full"));
    EXPECT_EQ(m.icon, MessageIcon::None);
}

// writeNumberedBmp appends the first free number, counting from 0, and .bmp to the base, and
// returns the whole path it wrote.
TEST_F(CaptureFiles, NumberedBmpsCountFromZeroAndHoldThePicture)
{
    const QString base = path(QStringLiteral("File_00000002_2012-06-25_14_30_25_"));
    for (int n = 0; n < 3; ++n) {
        QString error;
        const std::optional<QString> written = writeNumberedBmp(base, pattern(), &error);
        ASSERT_TRUE(written) << error.toStdString();
        EXPECT_EQ(*written, base + QString::number(n) + QStringLiteral(".bmp"));
    }
    EXPECT_EQ(entries(m_tmp.path()),
              (QStringList{"File_00000002_2012-06-25_14_30_25_0.bmp", "File_00000002_2012-06-25_14_30_25_1.bmp",
                           "File_00000002_2012-06-25_14_30_25_2.bmp"}));
    const QByteArray bytes = readFile(base + QStringLiteral("2.bmp"));
    ASSERT_TRUE(bytes.startsWith("BM"));
    // Offset 28 is 14 bytes of BMP file header plus 14 bytes into the info header, where the bit
    // count sits. The picture is stored at 24 bits even though it was RGB32.
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), 24);  // bits per pixel
    QImage back;
    // Reading the file back and comparing it with a fresh pattern shows the write is lossless and
    // the rows are in the right order.
    ASSERT_TRUE(back.loadFromData(bytes, "BMP"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), pattern());
}

// Whatever holds a number's name, it is passed over and left as it was.
TEST_F(CaptureFiles, NumberHeldByAnyEntryIsPassedOver)
{
    // Each case occupies number 0 in a different way. The dangling link does not exist to
    // QFileInfo::exists, yet it must still count as taken.
    const std::pair<const char*, std::function<void(const QString&)>> cases[] = {
        {"file", [](const QString& p) { writeFile(p, "an earlier snapshot"); }},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }},
        {"dangling link", [](const QString& p) { ASSERT_TRUE(QFile::link(p + QStringLiteral(".gone"), p)); }},
    };
    // A distinct base per case keeps one case's leftovers from occupying another's numbers.
    int round = 0;
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        const QString base = path(QStringLiteral("case%1_").arg(round++));
        make(base + QStringLiteral("0.bmp"));
        // A null error pointer is accepted when the caller does not want the reason.
        const std::optional<QString> written = writeNumberedBmp(base, pattern(), nullptr);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, base + QStringLiteral("1.bmp"));
    }
    // The entries that held number 0 are left untouched, not overwritten or replaced.
    EXPECT_EQ(readFile(path(QStringLiteral("case0_0.bmp"))), QByteArray("an earlier snapshot"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("case1_0.bmp"))).isDir());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("case2_0.bmp"))).isSymLink());
}

TEST_F(CaptureFiles, FailuresWriteNothingAndSayWhy)
{
    struct Case {
        const char* what;
        QString base;
        QImage image;
        QString mentions;
    };
    // The folder is never created, so the write has nowhere to go.
    const QString missing = path(QStringLiteral("gone/CAPTURE/"));
    const Case cases[] = {
        {"folder missing", missing + QStringLiteral("File_00000001_x_"), pattern(), missing},
        {"no picture", path(QStringLiteral("File_00000001_x_")), QImage(), QStringLiteral("畫面")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(writeNumberedBmp(c.base, c.image, &error));
        EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
    }
    // Nothing is created on failure, not even the missing parent folders.
    EXPECT_TRUE(entries(m_tmp.path()).isEmpty());
}

// A disk that fills up during the write: the process may write no file beyond
// 100 bytes, so the write fails after the file was created.
TEST_F(CaptureFiles, WriteThatFailsMidwayLeavesNoFile)
{
    // The old limit is kept so it can be put back before any check that might end the test.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    rlimit small = old;
    // A 37 by 21 BMP at 24 bits is 54 header bytes plus 21 rows of 112, which is 2406 bytes, so
    // the limit is hit after the file exists.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    QString error;
    const std::optional<QString> written = writeNumberedBmp(path(QStringLiteral("big_")), pattern(), &error);

    // Limit and signal are restored before the EXPECTs, so the rest of the suite runs unlimited
    // whatever this test finds.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    // The error names the file that failed, which is number 0 since the folder was empty.
    EXPECT_TRUE(error.contains(path(QStringLiteral("big_0.bmp")))) << error.toStdString();
    // The partly written file is removed, so no truncated picture holds number 0.
    EXPECT_TRUE(entries(m_tmp.path()).isEmpty());
}

// Every test starts with the capture root present and the tag folder absent. The error pointer of
// make defaults to null.
class CaptureFolder : public CaptureFiles {
public:
    CaptureFolder() { QDir().mkpath(root()); }
    QString root() const { return path(QStringLiteral("TOLVIN/CAPTURE_30")); }
    QString tagFolder() const { return root() + QStringLiteral("/File_00000002"); }

protected:
    std::optional<QString> make(QString* error = nullptr) const
    {
        // Asks for a capture folder under the root, inside the tag folder, named after the time
        // string.
        return makeCaptureFolder(root(), QStringLiteral("File_00000002"), QStringLiteral("2012-06-25_14_30_25"), error);
    }
};

// The first call creates the tag folder as well. Each call then makes the next free time_n folder,
// returns it with native separators and leaves it empty.
TEST_F(CaptureFolder, TagFolderMadeThenFirstFreeNumberEachTime)
{
    for (int n = 0; n < 3; ++n) {
        QString error;
        const std::optional<QString> folder = make(&error);
        ASSERT_TRUE(folder) << error.toStdString();
        EXPECT_EQ(*folder,
                  QDir::toNativeSeparators(tagFolder() + QStringLiteral("/2012-06-25_14_30_25_") + QString::number(n)));
        EXPECT_TRUE(QFileInfo(*folder).isDir());
        EXPECT_TRUE(entries(*folder).isEmpty());
    }
    // Nothing else is created in the root besides the one tag folder.
    EXPECT_EQ(entries(root()), QStringList{"File_00000002"});
}

// Numbers 0 and 2 exist, so the first free number is 1. A folder with contents, like _0 here, is
// neither reused nor changed.
TEST_F(CaptureFolder, ExistingTagFolderIsUsedAndGapsAreFilled)
{
    QDir().mkpath(tagFolder() + QStringLiteral("/2012-06-25_14_30_25_0"));
    QDir().mkpath(tagFolder() + QStringLiteral("/2012-06-25_14_30_25_2"));
    writeFile(tagFolder() + QStringLiteral("/2012-06-25_14_30_25_0/1.bmp"), "kept");

    const std::optional<QString> folder = make();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(QStringLiteral("_1")));
    EXPECT_EQ(readFile(tagFolder() + QStringLiteral("/2012-06-25_14_30_25_0/1.bmp")), QByteArray("kept"));
}

TEST_F(CaptureFolder, TagFolderMatchesOnlyInExactLetterCase)
{
    const QString other = root() + QStringLiteral("/FILE_00000002");
    QDir().mkpath(other);
    // On a file system that folds case, the upper-case folder would also answer to the tag
    // folder's name, so the test cannot tell them apart and is skipped.
    if (QFileInfo::exists(tagFolder())) GTEST_SKIP() << "the file system ignores letter case";

    const std::optional<QString> folder = make();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->startsWith(QDir::toNativeSeparators(tagFolder() + QLatin1Char('/'))));
    // The differently cased folder is not used as the tag folder.
    EXPECT_TRUE(entries(other).isEmpty());
}

TEST_F(CaptureFolder, FailuresMakeNoCaptureFolderAndSayWhy)
{
    struct Case {
        const char* what;
        std::function<void(const CaptureFolder&)> prepare;
        QString mentions;  // relative to the temporary folder
    };
    // The error must name the exact item that blocked the way: the missing root, or the file
    // standing where a folder has to be made.
    const Case cases[] = {
        {"capture root missing", [](const CaptureFolder& t) { QDir(t.root()).removeRecursively(); },
         QStringLiteral("TOLVIN/CAPTURE_30")},
        {"a file named like the tag folder", [](const CaptureFolder& t) { writeFile(t.tagFolder(), "not a folder"); },
         QStringLiteral("TOLVIN/CAPTURE_30/File_00000002")},
        {"a file named like the capture folder",
         [](const CaptureFolder& t) {
             QDir().mkpath(t.tagFolder());
             writeFile(t.tagFolder() + QStringLiteral("/2012-06-25_14_30_25_0"), "not a folder");
         },
         QStringLiteral("TOLVIN/CAPTURE_30/File_00000002/2012-06-25_14_30_25_0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole tree is rebuilt per case, so one case's spoiling does not carry into the next.
        QDir(path(QStringLiteral("TOLVIN"))).removeRecursively();
        QDir().mkpath(root());
        c.prepare(*this);
        // A snapshot of the tag folder's contents, when it exists, so the check below can show the
        // failure added nothing to it.
        const QStringList before = QFileInfo(tagFolder()).isDir() ? entries(tagFolder()) : QStringList();

        QString error;
        EXPECT_FALSE(make(&error));
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path(c.mentions)))) << error.toStdString();
        if (QFileInfo(tagFolder()).isDir()) {
            EXPECT_EQ(entries(tagFolder()), before);
        }
    }
}

}  // namespace
}  // namespace tolvin
