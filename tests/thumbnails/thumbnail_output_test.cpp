// Where `--thumbnail` and tolvin-thumbnailer put their PNG: over a file a
// thumbnail service made and holds open, in place (the service reads it back
// through its descriptor); as a new file where there is none; never through
// a link or into a FIFO.
#include "png_file.h"
#include "thumbnail_output.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvin {
namespace {

enum class AtOut { Nothing, HeldOpenFile, Link, Fifo };

struct Case {
    const char* name;
    AtOut at;
    bool written;  // the call succeeds
};

// What a descriptor opened on `path` before the write reads now (the whole file).
QByteArray readAllFrom(int fd)
{
    QByteArray all;
    char buffer[4096];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, all.size())) > 0) all.append(buffer, n);
    return all;
}

// The two programs' writers, with the same contract.
using Writer = bool (*)(const QString& out, const QByteArray& bytes, QString* error);

bool writeWithTheFastThumbnailer(const QString& out, const QByteArray& bytes, QString* error)
{
    std::string why;
    const bool written = fast::writeFileSafely(QFile::encodeName(out).toStdString(),
                                               std::vector<uint8_t>(bytes.begin(), bytes.end()), &why);
    *error = QString::fromStdString(why);
    return written;
}

class ThumbnailOutput : public testing::TestWithParam<Writer> {};

INSTANTIATE_TEST_SUITE_P(Writers, ThumbnailOutput, testing::Values(&writeThumbnailOutput, &writeWithTheFastThumbnailer),
                         [](const testing::TestParamInfo<Writer>& info) {
                             return info.index == 0 ? std::string("Player") : std::string("FastThumbnailer");
                         });

TEST_P(ThumbnailOutput, WritesInPlaceOverAHeldFileAndNeverThroughALinkOrIntoAFifo)
{
    const Writer write = GetParam();
    const QByteArray png("\x89PNG\r\n\x1a\n picture bytes", 22);
    const Case cases[] = {
        {"nothing at OUT", AtOut::Nothing, true},
        {"an empty file the service made and holds open", AtOut::HeldOpenFile, true},
        {"a link to another file", AtOut::Link, false},
        {"a FIFO", AtOut::Fifo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.png");
        const QString other = dir.filePath("other");
        int held = -1;
        switch (c.at) {
        case AtOut::Nothing:
            break;
        case AtOut::HeldOpenFile:
            held = ::open(QFile::encodeName(out).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(held, 0);
            break;
        case AtOut::Link: {
            QFile target(other);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write("keep");
            target.close();
            ASSERT_TRUE(QFile::link(other, out));
            break;
        }
        case AtOut::Fifo:
            ASSERT_EQ(mkfifo(QFile::encodeName(out).constData(), 0600), 0);
            break;
        }
        QString error;
        EXPECT_EQ(write(out, png, &error), c.written) << error.toStdString();
        if (c.written) {
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), png);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
        if (held >= 0) {
            EXPECT_EQ(readAllFrom(held), png) << "the service's own descriptor reads what was written";
            ::close(held);
        }
        if (c.at == AtOut::Link) {
            QFile target(other);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), QByteArray("keep"));
        }
    }
}

}  // namespace
}  // namespace tolvin
