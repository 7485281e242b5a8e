#pragma once
// Descriptions of failures for the user, always in Traditional Chinese: the
// common causes as a Chinese desktop words them; any other cause as a general
// Chinese description with the system's own words kept only as a detail
// after it, in full-width parentheses.

#include <QString>

#include <system_error>

namespace tolvin {

// `text` followed by `detail` in full-width parentheses; `text` alone when
// `detail` is empty or the same.
QString withDetail(const QString& text, const QString& detail);

// The description of a failure with system error number `code` (errno).
QString errorText(int code);
// The Chinese words of the common cause `code` (errno); empty for any other.
QString knownErrorText(int code);
// The same for an error code of the system or generic category; other
// categories give a general description with their own message as a detail.
QString errorText(const std::error_code& ec);
// A description the system already gave as text (a QFile error string, which
// is the system's wording of errno): the common causes become Traditional
// Chinese, any other text becomes the detail of a general description; a
// text already in Chinese stays as it is.
QString errorText(const QString& systemText);

}  // namespace tolvin
