#include "core/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

Translations::Translations(const QLocale &locale)
{
    // A C locale (LC_ALL=C, say) asks for the program's own texts whatever LANGUAGE lists, as it does
    // for every gettext program.
    if (locale.language() == QLocale::C)
        return;
    for (const QString &name : locale.uiLanguages()) {
        const QLocale::Language language = QLocale(name).language();
        // The texts' own language, preferred to whatever comes after it (LANGUAGE=en_GB:de).
        if (language == QLocale::English || language == QLocale::C)
            return;
        // "de-Latn-AT" is tried as varno_de_Latn_AT, varno_de_Latn, then varno_de.
        QString suffix = name;
        suffix.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (!m_own.load(QStringLiteral("varno_") + suffix, QStringLiteral(":/i18n")))
            continue;
        QCoreApplication::installTranslator(&m_own);
        m_language = m_own.language();
        // Qt's texts in the same language, so a window never mixes two; Debian's qt6-translations-l10n
        // has them. Without it the standard buttons stay English.
        m_hasQt = m_qt.load(QStringLiteral("qtbase_") + suffix, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (m_hasQt)
            QCoreApplication::installTranslator(&m_qt);
        return;
    }
}
