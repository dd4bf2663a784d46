#pragma once
// The program's texts in the user's language: Varno's own translation (built into the program) and
// Qt's for the texts Qt draws itself (standard buttons, the command-line help's headings), installed on
// the application for as long as this object lives. English, the language the texts are written in,
// needs no translation.

#include <QLocale>
#include <QString>
#include <QTranslator>

class Translations final
{
public:
    // Takes the first of the locale's languages that is English or that Varno has a translation for;
    // Qt's own texts follow in that language where Qt has them. Needs the application object.
    explicit Translations(const QLocale &locale = QLocale());
    Q_DISABLE_COPY_MOVE(Translations)

    // The language of the translation in use (as "de_DE"), empty while the texts stay English.
    QString language() const { return m_language; }
    // Whether Qt's own texts are translated too.
    bool hasQtTranslation() const { return m_hasQt; }

private:
    QTranslator m_own;
    QTranslator m_qt;
    QString m_language;
    bool m_hasQt = false;
};
