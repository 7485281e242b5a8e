#pragma once
// The two font families the windows ask for by name, with fall-backs that keep
// the metrics (Liberation Mono for Courier New) and Traditional Chinese glyph
// forms (Qt would otherwise pick a Japanese face for Han characters under a C
// locale).

#include <QFont>

class QApplication;

namespace tolvin {

QFont courierNewFont(double points, bool bold);  // "Courier New"
QFont mingLiUFont(double points, bool bold);  // "新細明體"

// The application's default font, for message boxes, dialogs and tool tips: a
// Traditional Chinese face at the system's default size, so Han characters
// take their Traditional Chinese forms whatever the locale.
QFont traditionalChineseFont();

// Makes `app` speak Traditional Chinese: the default font above, and Qt's own
// zh_TW translations (standard buttons such as 確定 and 取消), when installed.
// Returns false when the translations were not found; the font is set anyway.
bool useTraditionalChinese(QApplication& app);

}  // namespace tolvin
