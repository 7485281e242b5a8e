/*
 * Shared steps of the export and repair work: opening the input clip for FFmpeg's demuxer,
 * pointing a muxer at an output's temporary file through its own write and seek callbacks, turning
 * a committed output into a WorkResult, and turning a recording start plus clip seconds into a
 * burned-in wall-clock time. openOutput() hands the SafeFile's address to the AVIO context as its
 * opaque pointer, so that file has to stay alive until AvOutputClose has freed the context.
 * checkStretch() runs before any work and either fails the request or leaves a note that the
 * caller can pass on to commitOutput().
 */
#include "work_common.h"

#include "clip_rules.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvin {

engine::KeyFrameRule keyFrameRuleFor(AVCodecID codec)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    // Intra-only codecs are tested first, so a codec with that flag gets Every whatever its ID;
    // any codec not matched below falls back to First.
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) return engine::KeyFrameRule::Every;
    if (codec == AV_CODEC_ID_H264) return engine::KeyFrameRule::H264;
    if (codec == AV_CODEC_ID_MPEG4) return engine::KeyFrameRule::Mpeg4;
    return engine::KeyFrameRule::First;
}

engine::AvFormatContextPtr openInput(const InputFile& file, QString* error)
{
    AVFormatContext* format = nullptr;
    // The demuxer opens the file by name through reopenPath(), encoded to the local file-name
    // form; when avformat_open_input fails it leaves `format` null, so nothing needs freeing.
    const int ret = avformat_open_input(&format, QFile::encodeName(file.reopenPath()).constData(), nullptr, nullptr);
    if (ret < 0) {
        *error = QStringLiteral("無法開啟影片：%1").arg(engine::avErrorText(ret));
        return nullptr;
    }
    return engine::AvFormatContextPtr(format);
}

WorkResult commitOutput(OutputFile& file, const QString& clip, const WorkControl& control, double from,
                        const QString& note)
{
    QString error;
    // The commit's own fraction (0..1) is mapped into [from, 1]: with from 0.9 and fraction 0.5
    // the reported progress is 0.9 + 0.1 * 0.5 = 0.95.
    const bool committed = file.commit(clip, &error, [&](double fraction) {
        if (control.progress) control.progress(from + (1 - from) * fraction);
    });
    if (!committed) return failed(error);
    // Reports exactly 1.0 at the end, even when the commit's last fraction fell short of it.
    if (control.progress) control.progress(1.0);
    WorkResult result;
    result.status = WorkResult::Status::Done;
    result.output = file.targetPath();
    result.note = note;
    result.digestFile = file.digestPath();
    result.sourceSha256 = file.sourceSha256();
    result.outputSha256 = file.outputSha256();
    return result;
}

QString readFailure(double seconds)
{
    return QStringLiteral("讀取影片時發生錯誤：影片在 %1 秒之後無法再讀取（檔案可能被截斷，或記憶卡已移除）")
        .arg(QString::number(seconds, 'f', 2));
}

std::optional<WorkResult> checkStretch(const ExportRequest& request, double duration, QString* note)
{
    // A start at or past the end holds no frame: from 12 with a duration of 12 fails.
    if (request.from >= duration)
        return failed(QStringLiteral("開始時間 %1 秒不在影片之內（影片長 %2 秒），這段時間沒有畫面")
                          .arg(QString::number(request.from, 'g', 12), QString::number(duration, 'g', 12)));
    // The 1e-9 tolerance keeps an end that equals the duration up to rounding from raising the
    // note; the end itself is not changed here.
    if (request.to > duration + 1e-9)
        *note = QStringLiteral("結束時間 %1 秒超過影片長度 %2 秒，只匯出到影片結尾")
                    .arg(QString::number(request.to, 'g', 12), QString::number(duration, 'g', 12));
    return std::nullopt;
}

namespace {

// FFmpeg's writes go to the output's temporary file through its descriptor
// (SafeFile), so the muxer never opens a name of its own.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int writePacket(void* opaque, const uint8_t* buffer, int size)
#else
int writePacket(void* opaque, uint8_t* buffer, int size)
#endif
{
    auto* file = static_cast<SafeFile*>(opaque);
    // Returning `size` tells the muxer the whole buffer was written; on failure the file's own
    // errno goes back as a negative AVERROR, or EIO when the file has none.
    if (file->write(buffer, size, nullptr)) return size;
    return AVERROR(file->error() ? file->error() : EIO);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence)
{
    const int fd = static_cast<SafeFile*>(opaque)->handle();
    // AVSEEK_SIZE asks for the file's size without moving, so fstat on the descriptor answers it.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is only a hint to FFmpeg, so it is masked off before the remaining whence goes
    // to lseek.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Size of the buffer that FFmpeg fills before each call to writePacket.
constexpr int kOutputBufferBytes = 1 << 16;

}  // namespace

void AvOutputClose::operator()(AVFormatContext* f) const
{
    // Not flushed: a finished output was flushed by av_write_trailer(), and an
    // unfinished one is thrown away (its file may be gone already).
    if (f && f->pb && (f->flags & AVFMT_FLAG_CUSTOM_IO)) {
        // With custom I/O, the AVIO context and its buffer are not freed by avformat_free_context,
        // so both are released here before the format context.
        av_freep(&f->pb->buffer);
        avio_context_free(&f->pb);
    }
    avformat_free_context(f);
}

AvOutputPtr openOutput(const char* formatName, SafeFile& file, QString* error)
{
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(file.targetPath());
    // The target's name only selects the format's defaults; no file is opened under that name.
    if (avformat_alloc_output_context2(&raw, nullptr, formatName, name.constData()) < 0 || !raw) {
        *error = QStringLiteral("無法建立輸出格式 %1").arg(QString::fromLatin1(formatName));
        return nullptr;
    }
    AvOutputPtr out(raw);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBufferBytes));
    // Write flag set, the SafeFile as opaque, no read callback: every byte goes through
    // writePacket and seekPacket.
    if (buffer) out->pb = avio_alloc_context(buffer, kOutputBufferBytes, 1, &file, nullptr, writePacket, seekPacket);
    // Reached when either allocation failed; av_free of a null buffer does nothing, and `out`
    // frees the context as it goes out of scope.
    if (!out->pb) {
        av_free(buffer);
        *error = QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(AVERROR(ENOMEM)));
        return nullptr;
    }
    // Marks pb as owned by this code, which AvOutputClose tests before freeing it.
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    return out;
}

QString recordingStartOf(const QString& clip, double duration, const QString& given)
{
    if (!given.isEmpty()) return given;
    // When clipStart() gives nothing, the result is an empty string.
    return clipStart(QFileInfo(clip).lastModified(), duration).value_or(QString());
}

bool wallClockSeconds(const QString& text, qint64* seconds)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Besides parsing, the text must be exactly the 19 characters of the pattern; any other length
    // is refused even when Qt parsed it.
    if (!t.isValid() || text.size() != 19) return false;
    // The same date and time are taken as UTC, so the result does not depend on the local time
    // zone.
    t = QDateTime(t.date(), t.time(), QTimeZone::utc());
    *seconds = t.toSecsSinceEpoch();
    return true;
}

QString burnedTimeText(const QString& recordingStart, double seconds)
{
    qint64 start = 0;
    // The !(seconds >= 0) form also refuses NaN; an invalid start or seconds beyond 1e9 give an
    // empty text.
    if (!wallClockSeconds(recordingStart, &start) || !(seconds >= 0) || seconds > 1e9) return {};
    // Floors to whole seconds, with a 1e-6 nudge so that 2.9999999 counts as 3: a start at
    // 10:00:00 plus 62.4 s gives 10:01:02.
    const qint64 at = start + qint64(std::floor(seconds + 1e-6));
    return QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace tolvin
