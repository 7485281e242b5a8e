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

namespace {

struct AvReason {
    int code;
    const char* text;
};

// FFmpeg's reasons in the user's words. FFmpeg's own texts are English, so
// none of them is shown; a code not listed here gets a general description.
const AvReason kAvReasons[] = {
    {AVERROR_INVALIDDATA, "資料無效，檔案已損壞或不是影片"},
    {AVERROR_EOF, "檔案提早結束"},
    {AVERROR_DEMUXER_NOT_FOUND, "不認得的檔案格式"},
    {AVERROR_PROTOCOL_NOT_FOUND, "不認得的檔案格式"},
    {AVERROR_DECODER_NOT_FOUND, "沒有這種影片編碼的解碼器"},
    {AVERROR_ENCODER_NOT_FOUND, "沒有需要的編碼器"},
    {AVERROR_MUXER_NOT_FOUND, "不能寫成這種檔案格式"},
    {AVERROR_FILTER_NOT_FOUND, "沒有需要的影像濾鏡"},
    {AVERROR_BSF_NOT_FOUND, "沒有需要的資料轉換器"},
    {AVERROR_OPTION_NOT_FOUND, "沒有這個設定項目"},
    {AVERROR_STREAM_NOT_FOUND, "檔案中沒有需要的影音資料"},
    {AVERROR_EXIT, "工作被中止"},
    {AVERROR_PATCHWELCOME, "影音程式庫不支援這種內容"},
    {AVERROR_BUG, "影音程式庫內部錯誤"},
    {AVERROR_BUG2, "影音程式庫內部錯誤"},
    {AVERROR_BUFFER_TOO_SMALL, "影音程式庫內部錯誤"},
    {AVERROR_EXTERNAL, "外部程式庫發生錯誤"},
    {AVERROR_EXPERIMENTAL, "需要未開啟的實驗性功能"},
    {AVERROR_INPUT_CHANGED, "影音資料的格式在中途改變"},
    {AVERROR_OUTPUT_CHANGED, "影音資料的格式在中途改變"},
    {AVERROR_UNKNOWN, "不明的錯誤"},
    // System errors FFmpeg reports that the common table does not word.
    {AVERROR(EINVAL), "參數或資料無效"},
    {AVERROR(EAGAIN), "資料暫時無法取得"},
    {AVERROR(ENOSYS), "不支援的功能"},
    {AVERROR(EPIPE), "輸出已中斷"},
    {AVERROR(ERANGE), "數值超出範圍"},
    {AVERROR(EOVERFLOW), "數值超出範圍"},
};

}  // namespace

QString avErrorText(int code)
{
    for (const AvReason& reason : kAvReasons)
        if (reason.code == code) return QString::fromUtf8(reason.text);
    // FFmpeg's codes for the system's errors carry an errno value.
    if (code < 0 && code > -4096) {
        const QString known = knownErrorText(AVUNERROR(code));
        return known.isEmpty() ? QStringLiteral("系統錯誤 %1").arg(AVUNERROR(code)) : known;
    }
    return QStringLiteral("影音處理發生錯誤（代碼 %1）").arg(code);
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
