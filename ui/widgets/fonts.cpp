/*
 * Builds fonts from family lists in which the requested faces come first and fixed Traditional
 * Chinese faces are appended. Glyphs missing from the first choices therefore come from a
 * Traditional Chinese face. useTraditionalChinese sets the application font before it tries to
 * load Qt's translations, so the font applies even when loading fails.
 */
#include "fonts.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace tolvin {

namespace {
const QStringList& chineseFallbacks()
{
    static const QStringList families{QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC"),
                                      QStringLiteral("Noto Sans CJK TC"), QStringLiteral("AR PL UMing TW MBE")};
    return families;
}

QFont makeFont(QStringList families, double points, bool bold)
{
    QFont font;
    // The fall-backs go after the caller's families, so they only supply what those faces lack.
    families += chineseFallbacks();
    font.setFamilies(families);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}
}  // namespace

QFont courierNewFont(double points, bool bold)
{
    return makeFont({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")}, points, bold);
}

QFont mingLiUFont(double points, bool bold)
{
    return makeFont({QStringLiteral("新細明體"), QStringLiteral("PMingLiU")}, points, bold);
}

QFont traditionalChineseFont()
{
    // Starting from the application font keeps its size; only the family list changes.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK TC"), QStringLiteral("AR PL UMing TW"),
                      QStringLiteral("Noto Serif CJK TC"), QStringLiteral("AR PL UMing TW MBE")});
    return font;
}

bool useTraditionalChinese(QApplication& app)
{
    QApplication::setFont(traditionalChineseFont());
    // Parented to the application, a loaded translator lives as long as it does; a failed one is
    // deleted at once.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan),
                          QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace tolvin
