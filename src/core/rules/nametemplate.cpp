/*
 * Parses a name template once into pieces, each a run of literal text followed by at most one
 * placeholder, and fills them with values later. The constructor scans left to right and stops at
 * the first error, leaving its message in m_problem. A placeholder is carried as its index in
 * placeholderNames, so that table, the bits of m_uses and the value array in expand() must keep
 * one order.
 */
#include "core/rules/nametemplate.h"

#include <QCoreApplication>

#include <array>

namespace {

constexpr std::array<const char *, 5> placeholderNames{"year", "month", "day", "name", "ext"};

int placeholderOf(QStringView name)
{
    for (size_t i = 0; i < placeholderNames.size(); ++i) {
        if (name == QLatin1String(placeholderNames[i]))
            return int(i);
    }
    return -1;
}

} // namespace

NameTemplate::NameTemplate(QStringView text)
{
    QString literal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'}') {
            if (i + 1 < text.size() && text[i + 1] == u'}') {
                literal += u'}';
                ++i;
                continue;
            }
            m_problem = QCoreApplication::translate("Rules", "\"%1\" has a \"}\" that closes nothing (write \"}}\" for a brace)")
                            .arg(text);
            return;
        }
        if (c != u'{') {
            literal += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'{') {
            literal += u'{';
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        const qsizetype nextOpen = text.indexOf(u'{', i + 1);
        // A "{" before the next "}" means this one was left open: "{a{b}" is reported as not
        // closed, not as an unknown placeholder.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            m_problem =
                QCoreApplication::translate("Rules", "\"%1\" has a \"{\" that is not closed (write \"{{\" for a brace)")
                    .arg(text);
            return;
        }
        const QStringView name = text.sliced(i + 1, close - i - 1);
        const int placeholder = placeholderOf(name);
        if (placeholder < 0) {
            m_problem = QCoreApplication::translate(
                            "Rules", "\"%1\" is not a placeholder (use {year}, {month}, {day}, {name} or {ext})")
                            .arg(text.sliced(i, close - i + 1));
            return;
        }
        // The literal is the text before the placeholder: "{year}-{month}" gives ("", 0) and ("-",
        // 1).
        m_pieces.append({literal, placeholder});
        literal.clear();
        m_uses |= 1u << placeholder;
        i = close;
    }
    // Text after the last placeholder gets index -1; an empty template still yields one empty
    // piece.
    if (!literal.isEmpty() || m_pieces.isEmpty())
        m_pieces.append({literal, -1});
}

QString NameTemplate::expand(const TemplateValues &values) const
{
    // In the order of Placeholder.
    const QString *const value[] = {&values.year, &values.month, &values.day, &values.name, &values.ext};
    QString out;
    for (const Piece &piece : m_pieces) {
        // "{name}.{ext}" with name "README" and no extension gives "README"; just one dot is
        // dropped.
        if (piece.placeholder == Ext && values.ext.isEmpty() && piece.literal.endsWith(u'.'))
            out += QStringView(piece.literal).chopped(1); // no extension: no dot before it
        else if (piece.placeholder < 0)
            out += piece.literal;
        else
            out += piece.literal + *value[piece.placeholder];
    }
    return out;
}
