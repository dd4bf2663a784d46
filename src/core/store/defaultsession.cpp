/*
 * Converts column captions between the design's English words, which a session file holds, and the
 * words of the language shown, and supplies the window's starting values. Both directions index
 * one table of English sources by column number, so its order must match the columns that
 * fileListColumns() returns. A caption that is not the design's wording for its own column passes
 * through unchanged either way.
 */
#include "core/store/defaultsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include <iterator>

namespace DefaultSession {

namespace {

// The design's captions, untranslated, by column.
const char *const captionSources[] = {QT_TRANSLATE_NOOP("FileListModel", "Origin"),
                                      QT_TRANSLATE_NOOP("FileListModel", "Move to"),
                                      QT_TRANSLATE_NOOP("FileListModel", "Rule #")};
constexpr int designColumns = int(std::size(captionSources));

// Whether `caption` is column's design caption in one of the program's translations (an older file
// holds the caption in the language it was shown in).
bool isTranslatedCaption(int column, const QString &caption)
{
    // The translations are read from the program's embedded resources, one after another, into a
    // local translator that is not installed, so the language shown does not change.
    const QDir translations(QStringLiteral(":/i18n"));
    for (const QString &name : translations.entryList({QStringLiteral("varno_*.qm")}, QDir::Files)) {
        QTranslator translator;
        if (!translator.load(translations.filePath(name)))
            continue;
        // A translation without this entry gives an empty text, which must not match an empty
        // caption.
        const QString translated = translator.translate("FileListModel", captionSources[column]);
        if (!translated.isEmpty() && translated == caption)
            return true;
    }
    return false;
}

} // namespace

QString storedCaption(int column, const QString &shown)
{
    // Columns past the design's three have no entry in the table, so their caption is kept as it
    // is.
    if (column < 0 || column >= designColumns)
        return shown;
    if (shown == QCoreApplication::translate("FileListModel", captionSources[column]))
        return QLatin1String(captionSources[column]);
    return shown;
}

QString shownCaption(int column, const QString &stored)
{
    if (column < 0 || column >= designColumns)
        return stored;
    // The English words are compared first, so the translation files are loaded just for a caption
    // that differs from them.
    if (stored == QLatin1String(captionSources[column]) || isTranslatedCaption(column, stored))
        return QCoreApplication::translate("FileListModel", captionSources[column]);
    return stored;
}

QList<SessionColumn> fileListColumns()
{
    SessionColumn origin;
    origin.caption = QCoreApplication::translate("FileListModel", captionSources[0]);
    origin.width = 380;
    SessionColumn moveTo;
    moveTo.caption = QCoreApplication::translate("FileListModel", captionSources[1]);
    moveTo.width = 450;
    SessionColumn rule;
    rule.caption = QCoreApplication::translate("FileListModel", captionSources[2]);
    rule.alignment = SessionColumn::Center;
    rule.width = 45;
    return {origin, moveTo, rule};
}

WindowSession values()
{
    WindowSession v;
    v.left = left;
    v.top = top;
    v.width = width;
    v.height = height;
    v.columns = fileListColumns();
    return v;
}

} // namespace DefaultSession
