#pragma once
// A folder or a name with placeholders for what the file is: {year}, {month} (01-12), {day} (01-31) of
// its date, {name} (its name without the extension) and {ext} (the extension in lower case, without the
// dot). "{{" and "}}" stand for a brace. A text without placeholders is taken as it stands.

#include <QList>
#include <QString>
#include <QStringView>

// What the placeholders stand for, for one file.
struct TemplateValues
{
    QString year, month, day; // "2015", "03", "07"
    QString name, ext;        // "IMG_0042", "jpg"
};

class NameTemplate final
{
public:
    enum Placeholder { Year, Month, Day, Name, Ext };

    NameTemplate() = default;
    explicit NameTemplate(QStringView text);

    // Empty when the text is a valid template; else why not, naming the offending text ("{yaer}" is
    // not a placeholder; an unclosed brace).
    const QString &problem() const { return m_problem; }
    bool isValid() const { return m_problem.isEmpty(); }
    // True when it holds placeholders (a valid text without them is its own result).
    bool hasPlaceholders() const { return m_uses != 0; }
    bool uses(Placeholder p) const { return m_uses & (1u << p); }
    bool usesDate() const { return uses(Year) || uses(Month) || uses(Day); }

    // The text with the placeholders filled in (the text itself with "{{" and "}}" made single when it
    // has none). A '.' right before {ext} goes with it when the file has no extension, so that
    // "{name}.{ext}" is "README" and not "README.". Only for a valid template.
    QString expand(const TemplateValues &values) const;

private:
    struct Piece
    {
        QString literal;
        int placeholder = -1; // -1: the literal alone
    };
    QList<Piece> m_pieces;
    QString m_problem;
    unsigned m_uses = 0;
};
