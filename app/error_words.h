#pragma once
// The Traditional Chinese words for the system errors (errno) a user meets
// when saving, reading or exporting clips. No Qt: error_texts.h builds its
// texts on them, and so does the desktop's thumbnailer.

#include <array>
#include <cerrno>

namespace tolvin {

struct KnownError {
    int code;
    const char* text;
};

// The causes a user meets when saving, reading or exporting clips.
inline constexpr std::array<KnownError, 20> kKnownErrors{{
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

// The words of `code`; nullptr for any other cause.
inline const char* knownErrorWords(int code)
{
    for (const KnownError& k : kKnownErrors)
        if (k.code == code) return k.text;
    return nullptr;
}

}  // namespace tolvin
