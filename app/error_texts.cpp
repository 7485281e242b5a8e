/*
 * Turns errno values, std::error_code objects and system error strings into Traditional Chinese
 * for the user. The known-error table's words come first; any other cause is wrapped as a detail
 * in full-width parentheses.
 */
#include "error_texts.h"

#include "error_words.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tolvin {

namespace {

QString systemWords(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace

QString withDetail(const QString& text, const QString& detail)
{
    if (detail.isEmpty() || detail == text) return text;
    return text + QStringLiteral("（") + detail + QStringLiteral("）");
}

QString errorText(int code)
{
    if (const char* words = knownErrorWords(code)) return QString::fromUtf8(words);
    return withDetail(QStringLiteral("系統錯誤 %1").arg(code), systemWords(code));
}

QString knownErrorText(int code)
{
    const char* words = knownErrorWords(code);
    return words ? QString::fromUtf8(words) : QString();
}

QString errorText(const std::error_code& ec)
{
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errorText(ec.value());
    return withDetail(QStringLiteral("發生錯誤"), QString::fromLocal8Bit(ec.message().c_str()));
}

QString errorText(const QString& systemText)
{
    // Compares the text with the system's own wording of each known errno, so a QFile error string
    // maps back to its Chinese words.
    for (const KnownError& k : kKnownErrors)
        if (systemText == systemWords(k.code)) return QString::fromUtf8(k.text);
    // Already in Chinese (a text of this program's own): as it is.
    if (std::any_of(systemText.cbegin(), systemText.cend(), [](QChar c) { return c.unicode() >= 0x3000; }))
        return systemText;
    return withDetail(QStringLiteral("發生錯誤"), systemText);
}

}  // namespace tolvin
