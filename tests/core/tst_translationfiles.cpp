// The translation files (translations/*.ts): every message translated and none left from a text the
// program no longer has; every translation keeps its source's placeholders, accelerators, line breaks
// and the blanks at its ends (status texts are put together from such pieces); and each file holds
// every text the sources have now (lupdate run over a copy finds nothing to add or drop, and no call
// it cannot place).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

struct Message
{
    QString context;
    QString source;
    QString type;             // the translation's: empty when finished, or unfinished, obsolete, vanished
    QStringList translations; // one, or one per plural form
};

QList<Message> readTs(const QString &path, QString *language = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("TS") && language) {
            *language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message{context, QString(), QString(), {}};
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // Plural forms, each in its own element; else the text itself.
            QString text;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    message.translations.append(xml.readElementText());
                else if (xml.isEndElement() && xml.name() == QLatin1String("translation"))
                    break;
            }
            if (message.translations.isEmpty())
                message.translations.append(text);
            messages.append(message);
        }
    }
    if (xml.hasError())
        qWarning("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return messages;
}

QStringList tsFiles()
{
    return QString::fromUtf8(VARNO_TS_FILES).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// %1 .. %99, %L1, %n and %Ln, sorted: a translation must use each as often as its source.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%L?(?:[1-9][0-9]?|n)"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    found.sort();
    return found;
}

int accelerators(QString text)
{
    return int(text.remove(QStringLiteral("&&")).count(QLatin1Char('&')));
}

QString leadingBlanks(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.left(i);
}

QString trailingBlanks(const QString &text)
{
    qsizetype i = text.size();
    while (i > 0 && text[i - 1].isSpace())
        --i;
    return text.mid(i);
}

QSet<QString> keys(const QList<Message> &messages)
{
    QSet<QString> result;
    for (const Message &m : messages)
        result.insert(m.context + QStringLiteral(" | ") + m.source);
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Message)

class TestTranslationFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesThere();
    void messages_data();
    void messages();
    void currentWithSources_data();
    void currentWithSources();
};

void TestTranslationFiles::filesThere()
{
    QVERIFY(!tsFiles().isEmpty());
    for (const QString &path : tsFiles()) {
        QString language;
        QVERIFY2(!readTs(path, &language).isEmpty(), qPrintable(path));
        // varno_de.ts holds German: the name tells Qt's loader which file a locale takes.
        const QString name = QFileInfo(path).completeBaseName();
        QVERIFY2(!language.isEmpty() && name.startsWith(QStringLiteral("varno_")) && language.startsWith(name.mid(6)),
                 qPrintable(path + QStringLiteral(": ") + language));
    }
}

void TestTranslationFiles::messages_data()
{
    QTest::addColumn<Message>("message");
    for (const QString &path : tsFiles()) {
        for (const Message &m : readTs(path)) {
            QTest::addRow("%s: %s: %s", qPrintable(QFileInfo(path).fileName()), qPrintable(m.context),
                          qPrintable(m.source.left(60)))
                << m;
        }
    }
}

void TestTranslationFiles::messages()
{
    QFETCH(Message, message);
    QVERIFY2(message.type.isEmpty(), qPrintable(QStringLiteral("marked ") + message.type));
    for (const QString &translation : message.translations) {
        QVERIFY2(!translation.isEmpty(), "no translation");
        QCOMPARE(placeholders(translation), placeholders(message.source));
        QCOMPARE(accelerators(translation), accelerators(message.source));
        QCOMPARE(translation.count(QLatin1Char('\n')), message.source.count(QLatin1Char('\n')));
        QCOMPARE(leadingBlanks(translation), leadingBlanks(message.source));
        QCOMPARE(trailingBlanks(translation), trailingBlanks(message.source));
    }
}

void TestTranslationFiles::currentWithSources_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &path : tsFiles())
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
}

void TestTranslationFiles::currentWithSources()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QFileInfo(path).fileName());
    QVERIFY(QFile::copy(path, copy));
    QProcess lupdate;
    QStringList arguments{QStringLiteral("@" VARNO_TRANSLATED_SOURCES_LIST), QStringLiteral("-ts"), copy};
    arguments += QString::fromUtf8(VARNO_LUPDATE_OPTIONS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    lupdate.start(QStringLiteral(VARNO_LUPDATE), arguments);
    QVERIFY(lupdate.waitForFinished(120000));
    QCOMPARE(lupdate.exitCode(), 0);
    // lupdate says "file:line: ..." for a text it cannot place (tr() outside a class, say): lost to
    // every translation.
    const QString errors = QString::fromLocal8Bit(lupdate.readAllStandardError());
    static const QRegularExpression located(QStringLiteral("^\\S+:\\d+: .*$"), QRegularExpression::MultilineOption);
    QVERIFY2(!located.match(errors).hasMatch(), qPrintable(errors));

    const QSet<QString> now = keys(readTs(path));
    const QSet<QString> fromSources = keys(readTs(copy));
    QStringList missing = (fromSources - now).values();
    QStringList gone = (now - fromSources).values();
    missing.sort();
    gone.sort();
    // After changing texts: cmake --build BUILD --target update_translations, then translate.
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not in the file yet: ") + missing.join(QStringLiteral("; "))));
    QVERIFY2(gone.isEmpty(),
             qPrintable(QStringLiteral("no longer in the sources: ") + gone.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestTranslationFiles)

#include "tst_translationfiles.moc"
