// The SHA-256 of evidence files: known digests across the reader's block
// boundaries, files that cannot be read, and the digest taken on a thread of
// its own beside other work (its result, and a stop that does not wait for
// the rest of the file).
#include "digest_thread.h"
#include "file_digest.h"
#include "input_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvin {
namespace {

constexpr qsizetype kBlock = 1 << 20;  // the reader's block

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator generator(n);  // the same bytes every run
    for (char& b : bytes) b = char(generator.generate() & 0xff);
    return bytes;
}

TEST(FileDigest, MatchesKnownDigestsAcrossBlockBoundaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        QByteArray content;
        QString expected;  // empty: Qt's own SHA-256 of the content
    };
    const Case cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"one block less a byte", randomBytes(kBlock - 1), {}},
        {"one block", randomBytes(kBlock), {}},
        {"one block and a byte", randomBytes(kBlock + 1), {}},
        {"three blocks and some", randomBytes(3 * kBlock + 4567), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.what));
        ASSERT_TRUE(writeAll(path, c.content));
        const QString expected =
            !c.expected.isEmpty()
                ? c.expected
                : QString::fromLatin1(QCryptographicHash::hash(c.content, QCryptographicHash::Sha256).toHex());
        std::vector<double> progress;
        QString error;
        EXPECT_EQ(sha256OfFile(path, &error, [&](double f) { progress.push_back(f); }), expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        if (!c.content.isEmpty()) {
            EXPECT_EQ(progress.empty() ? 0.0 : progress.back(), 1.0);
        }
        DigestThread thread(path);
        ASSERT_TRUE(thread.waitFor(20000));
        EXPECT_EQ(thread.sha256(), expected);
        EXPECT_EQ(thread.size(), int64_t(c.content.size()));
        EXPECT_EQ(thread.fraction(), 1.0);
    }
}

TEST(FileDigest, AFileThatCannotBeReadGivesAnErrorNeverADigest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"missing", dir.filePath("none")},
        {"folder", dir.path()},
        {"FIFO (never waited on)", fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_EQ(sha256OfFile(c.path, &error), QString());
        EXPECT_FALSE(error.isEmpty());
        DigestThread thread(c.path);
        ASSERT_TRUE(thread.waitFor(20000));
        EXPECT_EQ(thread.sha256(), QString());
        EXPECT_FALSE(thread.error().isEmpty());
    }

    // A file cut short while it is read: an error, not the digest of less.
    const QString shrinking = dir.filePath("shrinking");
    ASSERT_TRUE(writeAll(shrinking, randomBytes(4 * kBlock)));
    const InputFile file(shrinking);
    ASSERT_TRUE(file.isOpen());
    QString error;
    bool cut = false;
    EXPECT_EQ(sha256OfFile(file, &error, [&](double) { cut = cut || QFile::resize(shrinking, kBlock); }), QString());
    EXPECT_TRUE(cut);
    EXPECT_FALSE(error.isEmpty());
}

TEST(DigestThread, AStopDoesNotWaitForTheRestOfTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A stop asked of the reader itself: an error, not a digest.
    const QString small = dir.filePath("small");
    ASSERT_TRUE(writeAll(small, QByteArray(16 * kBlock, 'x')));
    const InputFile file(small);
    ASSERT_TRUE(file.isOpen());
    int blocks = 0;
    QString error;
    EXPECT_EQ(sha256OfFile(
                  file, &error, [&](double) { ++blocks; }, [&] { return blocks >= 3; }),
              QString());
    ASSERT_EQ(blocks, 3);  // else the stop below would not be asked either
    EXPECT_FALSE(error.isEmpty());

    // The thread's stop, asked by its destruction, on a sparse file far
    // larger than any machine digests in the deadline below (256 GiB; about
    // three minutes at 1.5 GB/s).
    const QString path = dir.filePath("huge");
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    if (!huge.resize(qint64(256) << 30)) GTEST_SKIP() << "no sparse file of 256 GiB here";
    huge.close();
    QElapsedTimer timer;
    timer.start();
    {
        DigestThread thread(path);
        // Under way, not done.
        while (thread.fraction() == 0.0 && !thread.waitFor(10)) {}
        EXPECT_FALSE(thread.waitFor(0));
    }  // stopped and joined here
    EXPECT_LT(timer.elapsed(), 20000);
}

}  // namespace
}  // namespace tolvin
