#include "error_texts.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace tolvin {

namespace {

struct Known {
    int code;
    const char* text;
};

// The causes a user meets when saving or reading clips.
constexpr std::array<Known, 6> kKnown{{
    {EACCES, "存取被拒，沒有權限"},
    {EPERM, "不允許的操作，沒有權限"},
    {ENOSPC, "磁碟空間不足"},
    {ENOENT, "找不到指定的檔案或資料夾"},
    {EROFS, "唯讀的檔案系統"},
    {EDQUOT, "超過磁碟配額"},
}};

QString systemWords(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace

QString errorText(int code) {
    for (const Known& k : kKnown)
        if (k.code == code) return QString::fromUtf8(k.text);
    return systemWords(code);
}

QString errorText(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errorText(ec.value());
    return QString::fromLocal8Bit(ec.message().c_str());
}

QString errorText(const QString& systemText) {
    for (const Known& k : kKnown)
        if (systemText == systemWords(k.code)) return QString::fromUtf8(k.text);
    return systemText;
}

}  // namespace tolvin
