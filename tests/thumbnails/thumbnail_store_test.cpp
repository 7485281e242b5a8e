// The thumbnail cache's files against the Thumbnail Managing Standard: the
// name (MD5 of the URI), the folder by size, an 8-bit RGBA non-interlaced
// PNG, the two required keys as plain text chunks, owner-only permissions;
// a failure mark; and the strip cache's bound.
#include "strip_cache.h"
#include "thumbnail_rules.h"
#include "thumbnail_store.h"

#include "engine_clips.h"
#include "thumbnail_test_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tolvin {
namespace {

using namespace test;

// Expected modes for the cache: read and write for the owner only, plus search for folders, which
// is 0600 for a file and 0700 for a folder.
QFileDevice::Permissions ownerOnly(bool folder)
{
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (folder) p |= QFileDevice::ExeOwner;
    return p;
}

// Tests compare this against ownerOnly, so any group or other bit left on a file or folder fails
// them.
QFileDevice::Permissions permissionsOf(const QString& path)
{
    // Qt adds the "user" bits, which mirror the owner's for our own files.
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// One 320x240 picture is stored for a clip with a known modification time, then both thumbnail
// files are checked against the standard's rules.
TEST(ThumbnailStore, FilesFollowTheStandard)
{
    QTemporaryDir cache;
    QTemporaryDir clips;
    const QString clip = clips.filePath(QStringLiteral("00000001.AVI"));
    ASSERT_TRUE(QFile::copy(EngineClips::get().mjpeg, clip));
    const QDateTime modified(QDate(2026, 12, 1), QTime(8, 15, 3));
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    // Whole seconds and the byte size are what the store writes as Thumb::MTime and Thumb::Size,
    // and what find later matches against.
    const qint64 mtime = modified.toSecsSinceEpoch();
    const qint64 size = QFileInfo(clip).size();

    const ThumbnailStore store(cache.path());
    // The picture has no alpha, yet the PNGs checked below must still be RGBA with 8 bits.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(store.store(clip, mtime, size, 3.0, picture));

    // The name is computed here from the MD5 of this URI, apart from the store's own code, so a
    // wrong hash or URI in the store shows as a path mismatch.
    const QString uri = QStringLiteral("file://") + QFileInfo(clip).absoluteFilePath();
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) + ".png";
    const QString root = QDir(cache.path()).filePath(QStringLiteral("thumbnails"));
    struct Size {
        const char* folder;
        int side;
    };
    for (const Size s : {Size{"normal", 128}, Size{"large", 256}}) {
        const QString path = QDir(root).filePath(QLatin1String(s.folder) + QLatin1Char('/') + name);
        EXPECT_EQ(store.thumbnailPath(clip, s.side), path);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        const PngFacts png = readPng(path);
        ASSERT_TRUE(png.valid) << s.folder;
        // For the 320x240 picture this means 128x96 in normal and 256x192 in large.
        EXPECT_EQ(std::max(png.width, png.height), std::min(s.side, 320)) << s.folder;
        // Checks 4:3 with whole numbers, so no rounding from division can hide a stretched
        // picture.
        EXPECT_EQ(png.width * 3, png.height * 4) << s.folder;  // aspect kept
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colourType, 6);  // RGB with alpha
        EXPECT_EQ(png.interlace, 0);
        EXPECT_EQ(png.text.count(QStringLiteral("Thumb::URI")), 1u) << s.folder;
        EXPECT_EQ(png.text.at(QStringLiteral("Thumb::URI")), uri);
        EXPECT_EQ(png.text.at(QStringLiteral("Thumb::MTime")), QString::number(mtime));
        EXPECT_EQ(png.text.at(QStringLiteral("Thumb::Size")), QString::number(size));
        EXPECT_EQ(png.text.at(QStringLiteral("Thumb::Mimetype")), QStringLiteral("video/x-msvideo"));
        EXPECT_EQ(png.text.at(QStringLiteral("Thumb::Movie::Length")), QStringLiteral("3"));
        // Any text chunk beyond the keys checked above ends up in this list and fails the test.
        EXPECT_TRUE(png.otherTextChunks.isEmpty()) << png.otherTextChunks.join(' ').toStdString();
        EXPECT_EQ(permissionsOf(path), ownerOnly(false)) << s.folder;
        // The size folder holding the file must be 0700 as well, not only the file.
        EXPECT_EQ(permissionsOf(QFileInfo(path).path()), ownerOnly(true)) << s.folder;
        // Found again with exactly the time, size and side it was stored with.
        EXPECT_FALSE(store.find(clip, mtime, size, s.side).isNull());
    }
    // The top thumbnails folder must also be owner-only.
    EXPECT_EQ(permissionsOf(root), ownerOnly(true));
    // No temporary file is left beside them.
    EXPECT_EQ(QDir(QDir(root).filePath("large")).entryList(QDir::Files), QStringList{name});

    // A clip changed since (another time, another size) has no thumbnail.
    EXPECT_TRUE(store.find(clip, mtime + 1, size, 256).isNull());
    // The size counts as much as the time: one byte more and the thumbnail no longer matches.
    EXPECT_TRUE(store.find(clip, mtime, size + 1, 256).isNull());
    // A clip that was never stored has no thumbnail, though its time and size are the same.
    EXPECT_TRUE(store.find(clips.filePath(QStringLiteral("00000002.AVI")), mtime, size, 256).isNull());
}

TEST(ThumbnailStore, AFailureIsMarkedForThisProgramAndThisClipOnly)
{
    QTemporaryDir cache;
    const ThumbnailStore store(cache.path());
    const QString clip = QStringLiteral("/media/card/00000009.AVI");
    // The clip path need not exist: the mark is made from the path and the numbers given.
    ASSERT_TRUE(store.storeFailure(clip, 1000, 5));
    // The mark goes in a fail folder named after this program and its build version, under the
    // same MD5 name a thumbnail would have.
    const QString path = QDir(cache.path())
                             .filePath(QStringLiteral("thumbnails/fail/tolvin-") + TOLVIN_VERSION + "/" +
                                       thumbnailFileName(QStringLiteral("file:///media/card/00000009.AVI")));
    EXPECT_EQ(store.failurePath(clip), path);
    const PngFacts png = readPng(path);
    ASSERT_TRUE(png.valid);
    EXPECT_EQ(png.text.at(QStringLiteral("Thumb::URI")), QStringLiteral("file:///media/card/00000009.AVI"));
    EXPECT_EQ(png.text.at(QStringLiteral("Thumb::MTime")), QStringLiteral("1000"));
    EXPECT_TRUE(store.hasFailure(clip, 1000));
    // Only a matching modification time finds the mark, so a clip changed since is tried again.
    EXPECT_FALSE(store.hasFailure(clip, 1001));  // changed since: tried again
    // A thumbnail made later takes the mark away.
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(store.store(clip, 1000, 5, 1, picture));
    // Storing a real thumbnail for the same clip and time removes the failure mark.
    EXPECT_FALSE(store.hasFailure(clip, 1000));
}

// Entries planted in the cache are never followed: a link at a thumbnail's
// name (pointing to another file, or dangling) or a FIFO there counts as no
// thumbnail, and the entry itself is made afresh; the other file is untouched.
TEST(ThumbnailStore, PlantedEntriesAreReplacedNeverFollowed)
{
    QTemporaryDir cache;
    QTemporaryDir other;
    const ThumbnailStore store(cache.path());
    const QString clip = QStringLiteral("/media/card/00000007.AVI");
    const QString victim = other.filePath(QStringLiteral("victim.png"));
    ASSERT_TRUE(writeAll(victim, "not a thumbnail"));
    // The target is made read-only, so a write through the link would also have to change its
    // mode, which is checked after storing.
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0444), 0);
    const QString dangling = other.filePath(QStringLiteral("made-through-a-link"));
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);

    struct Planted {
        const char* what;
        std::function<bool(const QByteArray& name)> plant;
    };
    const Planted plantings[] = {
        {"link to another file", [&](const QByteArray& n) { return ::symlink(QFile::encodeName(victim), n) == 0; }},
        {"dangling link", [&](const QByteArray& n) { return ::symlink(QFile::encodeName(dangling), n) == 0; }},
        {"FIFO", [](const QByteArray& n) { return ::mkfifo(n.constData(), 0600) == 0; }},
    };
    for (const Planted& p : plantings) {
        SCOPED_TRACE(p.what);
        // Each planting starts from an empty thumbnails tree, so no entry from the row before can
        // hide the one planted now.
        QDir(QDir(cache.path()).filePath(QStringLiteral("thumbnails"))).removeRecursively();
        // The cache's folders as the standard has them, with the entries planted.
        for (int side : {kLargeThumbnailSide, kNormalThumbnailSide}) {
            const QString path = store.thumbnailPath(clip, side);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(p.plant(QFile::encodeName(path)));
        }
        // The folders are set to 0700 so they look as the standard has them and only the planted
        // entries differ.
        for (const QString& folder : {store.root(), store.root() + "/large", store.root() + "/normal"})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        // A link or FIFO at the name must count as no thumbnail; opening a FIFO to read it would
        // block until a writer came.
        EXPECT_TRUE(store.find(clip, 1000, 5, kLargeThumbnailSide).isNull());

        // Storing must replace the planted entry rather than fail on it or write through it.
        ASSERT_TRUE(store.store(clip, 1000, 5, 3.0, picture));

        EXPECT_EQ(readAll(victim), QByteArray("not a thumbnail"));
        EXPECT_EQ(QFileInfo(victim).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
        // The dangling link's target must not be created by a write through the link.
        EXPECT_FALSE(QFileInfo::exists(dangling));
        for (int side : {kLargeThumbnailSide, kNormalThumbnailSide}) {
            const QString path = store.thumbnailPath(clip, side);
            const QFileInfo made(path);
            // The entry is now a regular file in its own right, not the link that was planted
            // there.
            EXPECT_TRUE(made.isFile() && !made.isSymLink()) << path.toStdString();
            EXPECT_TRUE(readPng(path).valid);
            EXPECT_FALSE(store.find(clip, 1000, 5, side).isNull());
        }
    }
}

// Cache folders that others could plant entries in are not used (and not
// changed): nothing is written, nothing read; made afresh they are 0700 from
// the start.
TEST(ThumbnailStore, CacheFoldersOthersCanWriteAreNotUsed)
{
    const QString clip = QStringLiteral("/media/card/00000008.AVI");
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Each level is made writable by others in turn, each in a fresh cache.
    for (const char* open : {"thumbnails", "thumbnails/large"}) {
        SCOPED_TRACE(open);
        QTemporaryDir cache;
        const ThumbnailStore store(cache.path());
        ASSERT_TRUE(QDir().mkpath(store.root() + "/large"));
        // The root is set to 0700 first, so in the second row only the large folder is open to
        // others.
        ASSERT_EQ(::chmod(QFile::encodeName(store.root()).constData(), 0700), 0);
        const QString openFolder = QDir(cache.path()).filePath(QLatin1String(open));
        ASSERT_EQ(::chmod(QFile::encodeName(openFolder).constData(), 0777), 0);

        // The store refuses, writes nothing, and leaves the open folder's mode as it was rather
        // than tightening it.
        EXPECT_FALSE(store.store(clip, 1000, 5, 3.0, picture));
        EXPECT_FALSE(QFileInfo::exists(store.thumbnailPath(clip, kLargeThumbnailSide)));
        EXPECT_EQ(QFileInfo(openFolder).permissions() & QFileDevice::WriteOther, QFileDevice::WriteOther);
    }
}

TEST(ThumbnailStore, WithoutACacheFolderNothingIsWritten)
{
    // With an empty cache path, storing fails, find gives nothing, and the strip cache saves
    // nothing.
    const ThumbnailStore store{QString()};
    QImage picture(16, 9, QImage::Format_RGB32);
    EXPECT_FALSE(store.store(QStringLiteral("/x/00000001.AVI"), 1, 1, 1, picture));
    EXPECT_TRUE(store.find(QStringLiteral("/x/00000001.AVI"), 1, 1, 256).isNull());
    EXPECT_FALSE(StripCache(QString()).save({QStringLiteral("/x"), 1, 1}, {QByteArray("x")}));
}

TEST(StripCache, KeepsStripsByClipAndDropsTheLeastRecentlyUsed)
{
    QTemporaryDir cache;
    // The strip folder's bound here is 3000 bytes.
    const StripCache strips(cache.path(), 3000);
    // One picture is empty, so a strip must keep an empty entry and give it back as such.
    const std::vector<QByteArray> pictures{QByteArray(1000, 'a'), QByteArray(), QByteArray(10, 'c')};
    const ClipStamp a{QStringLiteral("/c/00000001.AVI"), 10, 1000};
    const ClipStamp b{QStringLiteral("/c/00000002.AVI"), 10, 1000};
    const ClipStamp c{QStringLiteral("/c/00000003.AVI"), 10, 1000};
    ASSERT_TRUE(strips.save(a, pictures));
    EXPECT_EQ(strips.load(a), pictures);
    // A strip is keyed by path, size and modification time in milliseconds; a change in any of
    // them misses.
    EXPECT_FALSE(strips.load({a.path, 11, 1000}));  // the clip changed
    EXPECT_FALSE(strips.load({a.path, 10, 1001}));
    EXPECT_TRUE(strips.folder().startsWith(QDir(cache.path()).filePath(QStringLiteral("tolvin"))));

    // Each strip holds a little over 1000 bytes; the folder keeps two.
    auto age = [&](const ClipStamp& s, int secondsAgo) {
        // The file's modification time serves as its last use, so setting it back makes the strip
        // look older.
        QFile f(QDir(strips.folder()).filePath(stripFileName(s.path, s.size, s.modifiedMs)));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    age(a, 300);
    ASSERT_TRUE(strips.save(b, pictures));
    age(b, 200);
    // A load marks a as used, which leaves b, at 200 s ago, as the oldest strip.
    EXPECT_TRUE(strips.load(a));  // a use: a is now the newer of the two
    // A third strip of about 1010 bytes pushes the total past 3000, so b, the least recently used,
    // is dropped and a stays.
    ASSERT_TRUE(strips.save(c, pictures));
    EXPECT_TRUE(strips.load(a));
    EXPECT_FALSE(strips.load(b));
    EXPECT_TRUE(strips.load(c));
}

TEST(ThumbnailCommand, WritesTheThumbnailOrSaysWhyNot)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.png"));
    QProcess tolvin;
    // The last argument is the thumbnail's longer side: 100 for the 320x240 clip gives 100x75.
    tolvin.start(QStringLiteral(TOLVIN_PROGRAM), {QStringLiteral("--thumbnail"), EngineClips::get().h264, out, "100"});
    ASSERT_TRUE(tolvin.waitForFinished(30000));
    EXPECT_EQ(tolvin.exitCode(), 0) << tolvin.readAllStandardError().toStdString();
    const PngFacts png = readPng(out);
    ASSERT_TRUE(png.valid);
    EXPECT_EQ(png.width, 100);
    EXPECT_EQ(png.height, 75);
    EXPECT_EQ(png.text.at(QStringLiteral("Thumb::URI")), fileUri(EngineClips::get().h264));

    const QString bad = dir.filePath(QStringLiteral("00000001.AVI"));
    // 4096 bytes of one repeated value give no picture at all.
    ASSERT_TRUE(writeAll(bad, QByteArray(4096, '\x5a')));
    const QString badOut = dir.filePath(QStringLiteral("bad.png"));
    tolvin.start(QStringLiteral(TOLVIN_PROGRAM), {QStringLiteral("--thumbnail"), bad, badOut});
    ASSERT_TRUE(tolvin.waitForFinished(30000));
    // Exit code 1 means no thumbnail was made; a wrong command line gives 2, as the end of this
    // test shows.
    EXPECT_EQ(tolvin.exitCode(), 1);
    const QString message = QString::fromLocal8Bit(tolvin.readAllStandardError());
    EXPECT_TRUE(message.contains(QStringLiteral("無法製作"))) << message.toStdString();
    // The reason after the clip's name is all Chinese: no English words of FFmpeg's.
    const QString reason = message.section(QStringLiteral("的縮圖："), 1);
    // The reason must be there and hold no Latin letters at all, so no library message in English
    // passes through.
    EXPECT_FALSE(reason.trimmed().isEmpty()) << message.toStdString();
    EXPECT_FALSE(reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << message.toStdString();
    // After a failure nothing is left at the output path.
    EXPECT_FALSE(QFileInfo::exists(badOut));

    // An output folder that is not there: said in Chinese.
    tolvin.start(QStringLiteral(TOLVIN_PROGRAM), {QStringLiteral("--thumbnail"), EngineClips::get().h264,
                                                  dir.filePath(QStringLiteral("gone/out.png"))});
    ASSERT_TRUE(tolvin.waitForFinished(30000));
    EXPECT_EQ(tolvin.exitCode(), 1);
    const QString unwritable = QString::fromLocal8Bit(tolvin.readAllStandardError());
    EXPECT_TRUE(unwritable.contains(QStringLiteral("無法製作"))) << unwritable.toStdString();
    // The system's English error text for a missing folder must not reach the message.
    EXPECT_FALSE(unwritable.contains(QStringLiteral("No such file"))) << unwritable.toStdString();

    // OUT a link (to a read-only file, dangling, to a device), a FIFO or a
    // folder: refused at once, nothing written through it or in its place.
    const QString victim = dir.filePath(QStringLiteral("victim.png"));
    ASSERT_TRUE(writeAll(victim, "kept"));
    // The read-only target is checked after each run, so any write through a link or any change of
    // mode shows.
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0444), 0);
    const QString dangling = dir.filePath(QStringLiteral("made-through-a-link.png"));
    // A null device of the test's own where it may make one (root), so that a
    // broken program never replaces the system's; else /dev/null, which such a
    // process cannot replace.
    const QString ownDevice = dir.filePath(QStringLiteral("null"));
    const QString device = ::mknod(QFile::encodeName(ownDevice).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                               ? ownDevice
                               : QStringLiteral("/dev/null");
    struct Refused {
        const char* what;
        std::function<bool(const QByteArray& name)> plant;
        const char* says;
    };
    // Each kind of entry must be named by its own fixed phrase in the program's message.
    const Refused refusals[] = {
        {"link to a read-only file", [&](const QByteArray& n) { return ::symlink(QFile::encodeName(victim), n) == 0; },
         "符號連結"},
        {"dangling link", [&](const QByteArray& n) { return ::symlink(QFile::encodeName(dangling), n) == 0; },
         "符號連結"},
        {"link to a device", [&](const QByteArray& n) { return ::symlink(QFile::encodeName(device), n) == 0; },
         "符號連結"},
        {"FIFO", [](const QByteArray& n) { return ::mkfifo(n.constData(), 0600) == 0; }, "管線"},
        {"folder", [](const QByteArray& n) { return ::mkdir(n.constData(), 0700) == 0; }, "資料夾"},
    };
    int planted = 0;
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.what);
        // Each planting gets a fresh name, so entries from earlier rows do not meet.
        const QString target = dir.filePath(QStringLiteral("planted%1.png").arg(planted++));
        ASSERT_TRUE(r.plant(QFile::encodeName(target)));
        struct stat before {};
        // lstat records the entry itself (link, FIFO or folder) rather than what it points to; the
        // same inode and mode afterwards mean it was neither replaced nor changed.
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &before), 0);
        tolvin.start(QStringLiteral(TOLVIN_PROGRAM), {QStringLiteral("--thumbnail"), EngineClips::get().h264, target});
        ASSERT_TRUE(tolvin.waitForFinished(30000));
        EXPECT_EQ(tolvin.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(tolvin.readAllStandardError());
        EXPECT_TRUE(said.contains(QString::fromUtf8(r.says))) << said.toStdString();
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(readAll(victim), QByteArray("kept"));
        // The target is still without owner write and still readable by others, so its mode is as
        // it was set.
        EXPECT_EQ(QFileInfo(victim).permissions() & (QFileDevice::WriteOwner | QFileDevice::ReadOther),
                  QFileDevice::ReadOther);
        EXPECT_FALSE(QFileInfo::exists(dangling));
        struct stat deviceNow {};
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &deviceNow), 0);
        // The device, whichever was used, is still a character device, so nothing replaced it.
        EXPECT_TRUE(S_ISCHR(deviceNow.st_mode));
    }
    // No hidden .part file is left in the folder by any of the refused runs.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty());

    tolvin.start(QStringLiteral(TOLVIN_PROGRAM), {QStringLiteral("--thumbnail"), bad});
    ASSERT_TRUE(tolvin.waitForFinished(30000));
    // An output path is required: a clip alone is a wrong command line.
    EXPECT_EQ(tolvin.exitCode(), 2);  // a wrong command line
}

}  // namespace
}  // namespace tolvin
