#include "work_common.h"

#include "clip_rules.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>

namespace tolvin {

engine::KeyFrameRule keyFrameRuleFor(AVCodecID codec)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) return engine::KeyFrameRule::Every;
    if (codec == AV_CODEC_ID_H264) return engine::KeyFrameRule::H264;
    if (codec == AV_CODEC_ID_MPEG4) return engine::KeyFrameRule::Mpeg4;
    return engine::KeyFrameRule::First;
}

engine::KeyFrameRule keyFrameRuleFor(const QString& clip, int stream)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(clip).constData(), nullptr, nullptr) < 0)
        return engine::KeyFrameRule::First;
    engine::AvFormatContextPtr owner(format);
    if (stream < 0 || unsigned(stream) >= format->nb_streams) return engine::KeyFrameRule::First;
    return keyFrameRuleFor(format->streams[stream]->codecpar->codec_id);
}

void AvOutputClose::operator()(AVFormatContext* f) const
{
    if (f && f->pb && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
}

AvOutputPtr openOutput(const char* formatName, const QString& path, QString* error)
{
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&raw, nullptr, formatName, name.constData()) < 0 || !raw) {
        *error = QStringLiteral("無法建立輸出格式 %1").arg(QString::fromLatin1(formatName));
        return nullptr;
    }
    AvOutputPtr out(raw);
    const int ret = avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        *error = QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(ret));
        return nullptr;
    }
    return out;
}

QString recordingStartOf(const QString& clip, double duration, const QString& given)
{
    if (!given.isEmpty()) return given;
    return clipStart(QFileInfo(clip).lastModified(), duration).value_or(QString());
}

bool wallClockSeconds(const QString& text, qint64* seconds)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid() || text.size() != 19) return false;
    t = QDateTime(t.date(), t.time(), QTimeZone::utc());
    *seconds = t.toSecsSinceEpoch();
    return true;
}

QString burnedTimeText(const QString& recordingStart, double seconds)
{
    qint64 start = 0;
    if (!wallClockSeconds(recordingStart, &start) || !(seconds >= 0) || seconds > 1e9) return {};
    const qint64 at = start + qint64(std::floor(seconds + 1e-6));
    return QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace tolvin
