#pragma once
// A rule, the field splitter for rules-file lines, and reading and writing the rules file app.rules:
// one line per rule, "Number;Mask;MoveTo;T|F;" with CR LF, no quoting, no header; the options a rule
// may hold beyond (RuleExtras) follow as fields of their own.

#include "core/rules/ruleextras.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One rule, as read from a line of the rules file.
struct Rules
{
    Rules() = default;
    Rules(QString number, QString mask, QString moveTo, bool deleteDest, RuleExtras extras = {})
        : Number(std::move(number))
        , Mask(std::move(mask))
        , MoveTo(std::move(moveTo))
        , DeleteDest(deleteDest)
        , Extras(std::move(extras))
    {}

    QString Number; // the rule's 1-based position as written in the file; not checked on reading
    QString Mask;
    QString MoveTo;
    bool DeleteDest = false;
    RuleExtras Extras; // conditions, new name, action: the fields after the fourth

    bool operator==(const Rules &) const = default;
};

// Field n (counted from 1) of text cut at every delimiter; empty when the text has fewer fields.
QString ExtractField(const QString &text, const QString &delimiter, unsigned n);

// The lines of a rules file: CR LF, LF or CR alone end a line, a 0x1A byte ends the file, and a
// final line end adds no empty line.
QList<QByteArray> rulesFileLines(const QByteArray &data);
// How many lines rulesFileLines() gives, without making them.
qsizetype rulesFileLineCount(QByteArrayView data);

// Every line of the file is a rule, a blank one too (it keeps its place in the numbering and is
// written back). A file of more rules than anybody writes is refused whole, before any is made.
inline constexpr qsizetype maxRuleCount = 100000;
QString tooManyRulesMessage(const QString &path);

// One line into a rule: fields 1-3 as they stand, DeleteDest exactly when field 4 is "T", the options
// from the fields after it.
Rules parseRuleLine(const QString &line);

// The flag as the file and the rules window write it: "T" or "F".
QString deleteDestFlag(bool deleteDest);

// One line as written to the file, with CR LF: the texts as they stand, the flag, then the options.
QByteArray formatRuleLine(const Rules &rule);

// "app.rules" in the configuration directory.
QString rulesFilePath();

// Reads the rules file at path, handing every rule to onRule in file order. Returns false, touching
// nothing, when no regular file stands there. Raises VarnoError with the system's text when the file
// cannot be opened or read; the rules of the lines read before the failure have been handed over.
// Raises VarnoError, handing over nothing, when the file is larger than maxStoredFileSize or holds
// more than maxRuleCount rules.
// When `ignored` is given, it gets a sentence for each line, or part of one, that no rule takes up: a
// line without a mask, a field after the fourth that is no option, what follows an end-of-file mark.
bool readRulesFile(const QString &path, const std::function<void(const Rules &)> &onRule,
                   QStringList *ignored = nullptr);

// Writes the rules to path, one line each, whole or not at all.
void writeRulesFile(const QString &path, const QList<Rules> &rules);
