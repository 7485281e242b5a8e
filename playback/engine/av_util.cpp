#include "engine/av_util.h"

#include "error_texts.h"

#include <QLoggingCategory>

#include <chrono>
#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(lcFfmpeg, "tolvin.ffmpeg", QtWarningMsg)

namespace tolvin::engine {

namespace {

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ReadDeadline::start(int ms) { m_ns.store(steadyNowNs() + int64_t(ms) * 1000000); }

void ReadDeadline::clear() { m_ns.store(0); }

bool ReadDeadline::passed() const
{
    const int64_t deadline = m_ns.load();
    return deadline != 0 && steadyNowNs() > deadline;
}

SharedAvFrame shareFrame(const AVFrame* frame)
{
    if (!frame || !frame->buf[0]) return {};
    AVFrame* copy = av_frame_alloc();
    if (!copy) return {};
    if (av_frame_ref(copy, frame) < 0) {
        av_frame_free(&copy);
        return {};
    }
    return SharedAvFrame(copy, [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
}

QString avErrorText(int code)
{
    char words[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, words, sizeof words);
    const QString detail = QString::fromUtf8(words);
    // FFmpeg's codes for the system's errors carry an errno value.
    if (code < 0 && code > -4096) return errorText(AVUNERROR(code));
    switch (code) {
    case AVERROR_INVALIDDATA: return withDetail(QStringLiteral("資料無效，檔案已損壞或不是影片"), detail);
    case AVERROR_EOF: return withDetail(QStringLiteral("檔案提早結束"), detail);
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND: return withDetail(QStringLiteral("不認得的檔案格式"), detail);
    case AVERROR_DECODER_NOT_FOUND: return withDetail(QStringLiteral("沒有這種影片編碼的解碼器"), detail);
    case AVERROR_ENCODER_NOT_FOUND: return withDetail(QStringLiteral("沒有需要的編碼器"), detail);
    case AVERROR_MUXER_NOT_FOUND: return withDetail(QStringLiteral("不能寫成這種檔案格式"), detail);
    case AVERROR_STREAM_NOT_FOUND: return withDetail(QStringLiteral("檔案中沒有需要的影音資料"), detail);
    case AVERROR_EXIT: return withDetail(QStringLiteral("工作被中止"), detail);
    case AVERROR_PATCHWELCOME: return withDetail(QStringLiteral("FFmpeg 不支援這種內容"), detail);
    default: return withDetail(QStringLiteral("影音處理發生錯誤"), detail);
    }
}

namespace {

// Damaged recordings make decoders complain once per frame; those messages
// are diagnostics for developers, not for the user's terminal.
void logToQt(void* avcl, int level, const char* format, va_list args)
{
    if (level > av_log_get_level() || !lcFfmpeg().isDebugEnabled()) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    qCDebug(lcFfmpeg, "%s", line);
}

}  // namespace

void installFfmpegLogRouting()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(logToQt);
    });
}

}  // namespace tolvin::engine
