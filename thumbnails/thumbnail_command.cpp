#include "thumbnail_command.h"

#include "clip_pictures.h"
#include "error_texts.h"
#include "thumbnail_output.h"
#include "thumbnail_store.h"

#include <QFileInfo>

#include <cstdio>

namespace tolvin {

int runThumbnailCommand(const QString& clip, const QString& out, int size)
{
    auto fail = [&clip](const QString& why) {
        const QByteArray line = QStringLiteral("無法製作 %1 的縮圖：%2\n").arg(clip, why).toLocal8Bit();
        std::fputs(line.constData(), stderr);
        return 1;
    };
    QString error;
    const auto pictures = ClipPictures::open(clip, &error);
    if (!pictures) return fail(error);
    const QImage picture = pictures->picture(0, QSize(size, size), &error);
    if (picture.isNull()) return fail(error);
    const QFileInfo info(clip);
    const auto keys =
        ThumbnailStore::keysFor(clip, info.lastModified().toSecsSinceEpoch(), info.size(), pictures->length());
    // A regular file at OUT is written over in place (thumbnail_output.h
    // says why); a link, FIFO, device or folder is refused, never written
    // through. Failures are said in Chinese.
    const QByteArray png = ThumbnailStore::pngWithKeys(picture, keys, &error);
    if (png.isEmpty() || !writeThumbnailOutput(out, png, &error)) return fail(errorText(error));
    return 0;
}

}  // namespace tolvin
