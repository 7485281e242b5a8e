#include "error_texts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tolvin {

namespace {

struct Known {
    int code;
    const char* text;
};

// The causes a user meets when saving, reading or exporting clips.
constexpr std::array<Known, 20> kKnown{{
    {EACCES, "存取被拒，沒有權限"},
    {EPERM, "不允許的操作，沒有權限"},
    {ENOSPC, "磁碟空間不足"},
    {ENOENT, "找不到指定的檔案或資料夾"},
    {EROFS, "唯讀的檔案系統"},
    {EDQUOT, "超過磁碟配額"},
    {EIO, "讀寫錯誤（儲存裝置可能已移除或損壞）"},
    {ENXIO, "裝置不存在或已移除"},
    {ENODEV, "裝置不存在或已移除"},
    {ENOTDIR, "路徑中有一部分不是資料夾"},
    {EISDIR, "這是資料夾，不是檔案"},
    {EEXIST, "檔案已經存在"},
    {ENAMETOOLONG, "檔名太長"},
    {EFBIG, "檔案太大"},
    {EMFILE, "開啟的檔案太多"},
    {ENFILE, "開啟的檔案太多"},
    {ENOMEM, "記憶體不足"},
    {EBUSY, "裝置或資源忙碌中"},
    {ELOOP, "符號連結的層數太多"},
    {ETIMEDOUT, "等候逾時"},
}};

QString systemWords(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

const Known* known(int code)
{
    for (const Known& k : kKnown)
        if (k.code == code) return &k;
    return nullptr;
}

}  // namespace

QString withDetail(const QString& text, const QString& detail)
{
    if (detail.isEmpty() || detail == text) return text;
    return text + QStringLiteral("（") + detail + QStringLiteral("）");
}

QString errorText(int code)
{
    if (const Known* k = known(code)) return QString::fromUtf8(k->text);
    return withDetail(QStringLiteral("系統錯誤 %1").arg(code), systemWords(code));
}

QString knownErrorText(int code)
{
    const Known* k = known(code);
    return k ? QString::fromUtf8(k->text) : QString();
}

QString errorText(const std::error_code& ec)
{
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errorText(ec.value());
    return withDetail(QStringLiteral("發生錯誤"), QString::fromLocal8Bit(ec.message().c_str()));
}

QString errorText(const QString& systemText)
{
    for (const Known& k : kKnown)
        if (systemText == systemWords(k.code)) return QString::fromUtf8(k.text);
    // Already in Chinese (a text of this program's own): as it is.
    if (std::any_of(systemText.cbegin(), systemText.cend(), [](QChar c) { return c.unicode() >= 0x3000; }))
        return systemText;
    return withDetail(QStringLiteral("發生錯誤"), systemText);
}

}  // namespace tolvin
