// The shared decimal reader: signs, digits only, the whole text, and the range of every integer type
// asked for, read from text and from bytes alike.

#include "core/decimal.h"

#include <QTest>

namespace {

// Runs parseDecimal over a table of texts and compares what it gives, written as text again, with
// the expected text. A row names its integer type as a string, which parsedAs turns into the
// matching template call. The optional result becomes a number or "none", so all widths and
// refusals fit one column. Each text is read twice, as UTF-16 and as UTF-8 bytes, and both must
// agree with the row.
template <typename T> QString shown(std::optional<T> n)
{
    return n ? QString::number(*n) : QStringLiteral("none");
}

// The parameter is a template in disguise, made once for QStringView and once for QByteArrayView.
// A type name not listed gives a text that no row expects, so a misspelt row fails instead of
// passing.
QString parsedAs(const QString &type, const auto &text)
{
    if (type == QLatin1String("int"))
        return shown(parseDecimal<int>(text));
    if (type == QLatin1String("qint64"))
        return shown(parseDecimal<qint64>(text));
    if (type == QLatin1String("quint64"))
        return shown(parseDecimal<quint64>(text));
    if (type == QLatin1String("quint32"))
        return shown(parseDecimal<quint32>(text));
    // The 8-bit types print as numbers, not characters, because QString::number has no overload
    // for them and they are promoted to int.
    if (type == QLatin1String("qint8"))
        return shown(parseDecimal<qint8>(text));
    if (type == QLatin1String("quint8"))
        return shown(parseDecimal<quint8>(text));
    return QStringLiteral("unknown type ") + type;
}

} // namespace

class TestDecimal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestDecimal::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected"); // the number, or "none"
    const auto row = [](const char *name, const QString &text, const char *type, const char *expected) {
        QTest::newRow(name) << text << QString::fromLatin1(type) << QString::fromLatin1(expected);
    };
    row("plain", "42", "int", "42");
    row("zero", "0", "int", "0");
    row("plus", "+7", "int", "7");
    row("minus", "-7", "int", "-7");
    row("leading zeros", "007", "int", "7");
    // 102 characters for the value 12: the range is judged by the value and not by the number of
    // digits.
    row("many leading zeros", QString(100, u'0') + "12", "int", "12");
    row("minus zero", "-0", "int", "0");
    // A minus sign is not refused for unsigned types as such. -0 is 0 and fits, while -1 in the
    // next row does not.
    row("minus zero, unsigned", "-0", "quint32", "0");
    row("minus, unsigned", "-1", "quint32", "none");

    row("empty", "", "int", "none");
    row("sign alone", "-", "int", "none");
    row("plus alone", "+", "int", "none");
    row("two signs", "+-1", "int", "none");
    row("sign after", "1-", "int", "none");
    row("blank before", " 1", "int", "none");
    row("blank after", "1 ", "int", "none");
    row("tab after", "1\t", "int", "none");
    row("line end after", "1\n", "int", "none");
    row("blank inside", "1 2", "int", "none");
    row("blank after the sign", "- 1", "int", "none");
    // Put together from pieces because a plain C string would end at the NUL, and the row would
    // then test just "1".
    row("NUL inside", QStringLiteral("1") + QChar(0) + QStringLiteral("2"), "int", "none");
    row("hex", "0x10", "int", "none");
    row("fraction", "1.5", "int", "none");
    row("exponent", "1e3", "int", "none");
    row("group separator", "1,000", "int", "none");
    row("letters", "abc", "int", "none");
    // Unicode classes these as decimal digits, and QChar::isDigit accepts them, but the reader
    // takes 0 to 9 alone.
    row("Arabic-Indic digits", QStringLiteral("\u0661\u0662"), "int", "none");
    row("full-width digits", QStringLiteral("\uFF11\uFF12"), "int", "none");
    row("superscript two", QStringLiteral("1\u00B2"), "int", "none");
    row("minus sign U+2212", QStringLiteral("\u22121"), "int", "none");

    row("int largest", "2147483647", "int", "2147483647");
    row("int smallest", "-2147483648", "int", "-2147483648");
    row("int one above", "2147483648", "int", "none");
    row("int one below", "-2147483649", "int", "none");
    // Cut to 32 bits, this number would be 3, a plausible but wrong answer.
    row("int 2^32 + 3", "4294967299", "int", "none");
    row("qint8 largest", "127", "qint8", "127");
    row("qint8 smallest", "-128", "qint8", "-128");
    row("qint8 above", "128", "qint8", "none");
    row("qint8 below", "-129", "qint8", "none");
    row("quint8 largest", "255", "quint8", "255");
    row("quint8 above", "256", "quint8", "none");
    row("quint32 largest", "4294967295", "quint32", "4294967295");
    row("quint32 above", "4294967296", "quint32", "none");
    row("qint64 largest", "9223372036854775807", "qint64", "9223372036854775807");
    row("qint64 smallest", "-9223372036854775808", "qint64", "-9223372036854775808");
    row("qint64 above", "9223372036854775808", "qint64", "none");
    row("qint64 below", "-9223372036854775809", "qint64", "none");
    row("quint64 largest", "18446744073709551615", "quint64", "18446744073709551615");
    row("quint64 above", "18446744073709551616", "quint64", "none");
    row("quint64 far above", "99999999999999999999999", "quint64", "none");
    // In 64-bit arithmetic this sum wraps to 1 and the one below to 0, so the overflow has to be
    // noticed while the digits are read, not in the result.
    row("2^64 + 1 does not wrap to 1", "18446744073709551617", "qint64", "none");
    row("2^64 below", "-18446744073709551616", "qint64", "none");
}

void TestDecimal::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, type);
    QFETCH(QString, expected);
    QCOMPARE(parsedAs(type, QStringView(text)), expected);
    // The bytes of the same text (UTF-8) read alike.
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(parsedAs(type, QByteArrayView(bytes)), expected);
}

QTEST_APPLESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
