// FFmpeg's error codes as the user reads them: Traditional Chinese only,
// never FFmpeg's English words.
#include "engine/av_util.h"

#include <QString>

#include <gtest/gtest.h>

#include <cerrno>

namespace tolvin::engine {
namespace {

// True when `text` holds any ASCII letter, a to z or A to Z. Digits, punctuation and CJK
// characters do not count, so a message that ends with a numeric code still passes.
bool hasAsciiLetter(const QString& text)
{
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    return false;
}

TEST(AvErrorText, EveryReasonInTraditionalChinese)
{
    struct Case {
        int code;
        const char* says;
    };
    // Each expected text is checked only as a prefix, so avErrorText may add more after it. EPROTO
    // has no wording of its own and should get the generic system text. The made-up WHAT tag is a
    // code the function does not know and should get the generic media-processing text.
    const Case cases[] = {
        {AVERROR_INVALIDDATA, "資料無效，檔案已損壞或不是影片"},
        {AVERROR(ENOENT), "找不到指定的檔案或資料夾"},
        {AVERROR(EACCES), "存取被拒，沒有權限"},
        {AVERROR(ENOMEM), "記憶體不足"},
        {AVERROR(ENOSPC), "磁碟空間不足"},
        {AVERROR(EIO), "讀寫錯誤"},
        {AVERROR(EINVAL), "參數或資料無效"},
        {AVERROR(EAGAIN), "資料暫時無法取得"},
        {AVERROR_EOF, "檔案提早結束"},
        {AVERROR_DECODER_NOT_FOUND, "沒有這種影片編碼的解碼器"},
        {AVERROR_DEMUXER_NOT_FOUND, "不認得的檔案格式"},
        {AVERROR_ENCODER_NOT_FOUND, "沒有需要的編碼器"},
        {AVERROR_MUXER_NOT_FOUND, "不能寫成這種檔案格式"},
        {AVERROR_STREAM_NOT_FOUND, "檔案中沒有需要的影音資料"},
        {AVERROR_EXIT, "工作被中止"},
        {AVERROR_PATCHWELCOME, "影音程式庫不支援這種內容"},
        {AVERROR_BUG, "影音程式庫內部錯誤"},
        {AVERROR_EXTERNAL, "外部程式庫發生錯誤"},
        {AVERROR_UNKNOWN, "不明的錯誤"},
        {AVERROR(EPROTO), "系統錯誤"},  // an errno without words of its own
        {FFERRTAG('W', 'H', 'A', 'T'), "影音處理發生錯誤"},  // a code FFmpeg may add later
    };
    for (const Case& c : cases) {
        const QString text = avErrorText(c.code);
        SCOPED_TRACE(text.toStdString());
        // The literals are UTF-8 bytes in the source, so they are converted with fromUtf8 before
        // the comparison.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.says)));
        EXPECT_FALSE(hasAsciiLetter(text));
    }
}

}  // namespace
}  // namespace tolvin::engine
