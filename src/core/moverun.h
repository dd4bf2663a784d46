#pragma once
// The pieces of a move run that the window and the batch mode share: which rule a row's number names,
// and which files a purging rule clears from its folder.

#include <QByteArray>
#include <QList>
#include <QString>

// The rule a row's "Rule #" names: its index in a list of `count` rules, or -1 when it names none.
// A number that is not a decimal integer raises VarnoError ""x" is an invalid integer".
int ruleIndexFor(const QString &number, qsizetype count);

// What a purge of `folder` tests against its rule's mask: the full paths of the files directly inside
// whose names hold a dot (hidden ones included, folders never), in the order the listing yields them.
QList<QByteArray> purgeListing(const QByteArray &folder);
