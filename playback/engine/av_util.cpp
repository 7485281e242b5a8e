#include "av_util.h"

#include <QLoggingCategory>

#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(lcFfmpeg, "tolvin.ffmpeg", QtWarningMsg)

namespace tolvin::engine {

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
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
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
