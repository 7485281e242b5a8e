#pragma once
// Descriptions of file-system failures for the user: the common causes in
// Traditional Chinese, as a Chinese desktop words them; any other cause in the
// system's own words.

#include <QString>

#include <system_error>

namespace tolvin {

// The description of a failure with system error number `code` (errno).
QString errorText(int code);
// The same for an error code of the system or generic category; other
// categories give their own message.
QString errorText(const std::error_code& ec);
// A description the system already gave as text (a QFile error string, which
// is the system's wording of errno): the common causes become Traditional
// Chinese, any other text is returned as it is.
QString errorText(const QString& systemText);

}  // namespace tolvin
