// The ordered rule list: loading and saving the rules file, moves that wrap at the ends and drops
// before a rule, what the rule dialog's result does to the list, and renumbering.

#include "core/errors.h"
#include "core/rules/rulelist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"

using TestFiles::readAll;
using TestFiles::writeAll;

namespace {
// Rules named by their masks alone: "abc" is a, b, c, each with its folder "/a" ... and number 1 ...
OrderedRules lettered(const QString &masks)
{
    OrderedRules list;
    for (qsizetype i = 0; i < masks.size(); ++i)
        list.append({QString::number(i + 1), masks.mid(i, 1), QLatin1Char('/') + masks.mid(i, 1), false});
    return list;
}

QString masks(const OrderedRules &list)
{
    QString result;
    for (const Rules &rule : list.rules()) {
        result += rule.Mask;
        // A rule moves whole: its folder goes with it.
        if (rule.MoveTo != QLatin1Char('/') + rule.Mask)
            result += QLatin1Char('!');
    }
    return result;
}
} // namespace

class TestRuleList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadAndSave();
    void loadWithoutAFile();
    void loadFailureKeepsWhatWasRead();
    void moves_data();
    void moves();
    void applyDialogResult();
    void newRuleBeforeAnEarlierOne_data();
    void newRuleBeforeAnEarlierOne();
    void insertAndRemoveStayInside();
    void renumber();
};

void TestRuleList::loadAndSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    // Numbers as a hand-edited file has them, an empty line, LF ends and a missing last ";".
    writeAll(path, "5;*.pdf;/p;T;\n\n9;*.txt;/t;t\n");
    OrderedRules list;
    QVERIFY(list.load(path));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0), (Rules{"5", "*.pdf", "/p", true}));
    QCOMPARE(list.at(1), Rules());
    QCOMPARE(list.at(2), (Rules{"9", "*.txt", "/t", false}));

    list.save(path);
    QCOMPARE(readAll(path), QByteArray("5;*.pdf;/p;T;\r\n;;;F;\r\n9;*.txt;/t;F;\r\n"));
    OrderedRules again;
    QVERIFY(again.load(path));
    QCOMPARE(again, list);

    // An empty list is an empty file, which loads as an empty list.
    OrderedRules().save(path);
    QCOMPARE(readAll(path), QByteArray());
    QVERIFY(list.load(path));
    QVERIFY(list.isEmpty());
}

void TestRuleList::loadWithoutAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    OrderedRules list = lettered(QStringLiteral("ab"));
    QVERIFY(!list.load(path));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("app.rules"))); // a folder counts as no file
    QVERIFY(!list.load(path));
    QCOMPARE(list, lettered(QStringLiteral("ab")));
}

void TestRuleList::loadFailureKeepsWhatWasRead()
{
    // Opens, but no read succeeds (even as root): nothing was read, and the old rules are gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.rules"));
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
    OrderedRules list = lettered(QStringLiteral("ab"));
    QVERIFY_THROWS_EXCEPTION(VarnoError, list.load(path));
    QVERIFY(list.isEmpty());
}

void TestRuleList::moves_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("how"); // "up", "down" or "before N"
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("newIndex");
    QTest::newRow("up") << "abc"
                        << "up" << 1 << "bac" << 0;
    QTest::newRow("up on the first goes last") << "abc"
                                               << "up" << 0 << "bca" << 2;
    QTest::newRow("down") << "abc"
                          << "down" << 1 << "acb" << 2;
    QTest::newRow("down on the last goes first") << "abc"
                                                 << "down" << 2 << "cab" << 0;
    QTest::newRow("single up") << "a"
                               << "up" << 0 << "a" << 0;
    QTest::newRow("single down") << "a"
                                 << "down" << 0 << "a" << 0;
    QTest::newRow("up outside") << "abc"
                                << "up" << -1 << "abc" << -1;
    QTest::newRow("down outside") << "abc"
                                  << "down" << 3 << "abc" << -1;
    // A drop: before the rule it lands on, or last.
    QTest::newRow("drop down onto c") << "abcd"
                                      << "before 2" << 0 << "bacd" << 1;
    QTest::newRow("drop up onto a") << "abcd"
                                    << "before 0" << 3 << "dabc" << 0;
    QTest::newRow("drop onto itself") << "abcd"
                                      << "before 1" << 1 << "abcd" << 1;
    QTest::newRow("drop onto the next") << "abcd"
                                        << "before 2" << 1 << "abcd" << 1;
    QTest::newRow("drop below the rows") << "abcd"
                                         << "before 4" << 1 << "acdb" << 3;
    QTest::newRow("drop far below") << "abcd"
                                    << "before 99" << 0 << "bcda" << 3;
}

void TestRuleList::moves()
{
    QFETCH(QString, before);
    QFETCH(QString, how);
    QFETCH(int, index);
    QFETCH(QString, after);
    QFETCH(int, newIndex);
    OrderedRules list = lettered(before);
    qsizetype got = -2;
    if (how == QLatin1String("up"))
        got = list.moveUp(index);
    else if (how == QLatin1String("down"))
        got = list.moveDown(index);
    else
        got = list.move(index, how.mid(7).toInt());
    QCOMPARE(masks(list), after);
    QCOMPARE(got, qsizetype(newIndex));
}

void TestRuleList::applyDialogResult()
{
    OrderedRules list;
    list.append({"5", "a", "/a", true});
    list.append({"9", "b", "/b", false});

    // A new rule goes last, without a number until the list is renumbered.
    QCOMPARE(list.apply({-1, {"3", "*.new", "/new", true}}), 2);
    QCOMPARE(list.at(2), (Rules{QString(), "*.new", "/new", true}));

    // An edit changes the fields in place and keeps the number.
    QCOMPARE(list.apply({0, {QString(), "a2", "/a2", false}}), 0);
    QCOMPARE(list.at(0), (Rules{"5", "a2", "/a2", false}));

    // Its options are fields too: set, changed and taken away with the others.
    const auto options = [](const char *fields) {
        QList<QStringView> parts;
        const QString text = QString::fromLatin1(fields);
        for (const QStringView part : QStringView(text).split(u';'))
            parts.append(part);
        return RuleExtras::fromFields(parts);
    };
    for (const char *fields : {"size>1M;action=copy;", "age>2w;", ""}) {
        QCOMPARE(list.apply({1, {QString(), "b", "/b", false, options(fields)}}), 1);
        QCOMPARE(list.at(1), (Rules{"9", "b", "/b", false, options(fields)}));
    }

    // An edit of a rule that is not there changes nothing.
    const OrderedRules kept = list;
    QCOMPARE(list.apply({3, {QString(), "x", "/x", false}}), -1);
    QCOMPARE(list, kept);
}

void TestRuleList::newRuleBeforeAnEarlierOne_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("index");
    QTest::newRow("last") << -1 << "abcx" << 3;
    QTest::newRow("before the first") << 0 << "xabc" << 0;
    QTest::newRow("before the second") << 1 << "axbc" << 1;
    QTest::newRow("at the end") << 3 << "abcx" << 3;
    QTest::newRow("past the end") << 99 << "abcx" << 3;
}

void TestRuleList::newRuleBeforeAnEarlierOne()
{
    QFETCH(int, before);
    QFETCH(QString, after);
    QFETCH(int, index);
    OrderedRules list = lettered(QStringLiteral("abc"));
    list.renumber();
    QCOMPARE(list.apply({-1, {"7", "x", "/x", false}, before}), qsizetype(index));
    QCOMPARE(masks(list), after);
    QVERIFY(list.at(index).Number.isEmpty());
    // Numbered 1 to n again, the new rule by its place.
    list.renumber();
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(list.at(i).Number, QString::number(i + 1));
}

void TestRuleList::insertAndRemoveStayInside()
{
    OrderedRules list = lettered(QStringLiteral("ab"));
    list.insert(-5, {"", "x", "/x", false});
    list.insert(99, {"", "y", "/y", false});
    list.insert(1, {"", "z", "/z", false});
    QCOMPARE(masks(list), QStringLiteral("xzaby"));
    list.remove(-1);
    list.remove(5);
    QCOMPARE(list.size(), 5);
    list.remove(0);
    list.remove(3);
    QCOMPARE(masks(list), QStringLiteral("zab"));
}

void TestRuleList::renumber()
{
    OrderedRules list;
    for (const char *number : {"5", "", "x", "2"})
        list.append({QLatin1String(number), "m", "/d", false});
    list.renumber();
    QStringList numbers;
    for (const Rules &rule : list.rules())
        numbers.append(rule.Number);
    QCOMPARE(numbers, (QStringList{"1", "2", "3", "4"}));
}

QTEST_GUILESS_MAIN(TestRuleList)
#include "tst_rulelist.moc"
