// What a rule holds beyond its four fields: the options as the rules file reads and writes them, the
// templates, sizes and ages, the conditions against real files, the photo's date, and the matcher that
// puts it together.

#include "core/errors.h"
#include "core/rules/compiledrule.h"
#include "core/rules/filefacts.h"
#include "core/rules/matchahead.h"
#include "core/rules/nametemplate.h"
#include "core/rules/rulematcher.h"
#include "core/rules/rules.h"
#include "core/textbytes.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include "testfiles.h"

using TestFiles::writeAll;

namespace {

// Sets a file's modification time, in seconds since the epoch.
void setModified(const QString &path, qint64 when)
{
    // Access and modification time get the same value with zero nanoseconds, so the age tests can
    // work at the exact second.
    const timespec times[2] = {{when, 0}, {when, 0}};
    // With AT_SYMLINK_NOFOLLOW a link would be stamped itself, not the file it points to. A failed
    // QVERIFY returns only from this helper: the failure is recorded, but the calling test runs
    // on.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

// The TIFF-form EXIF block that holds this DateTimeOriginal.
QByteArray exifBlock(const char *dateTaken)
{
    // The encoder's output starts with the TIFF header, without the "Exif" prefix that a JPEG puts
    // before it. The same bytes therefore serve as a TIFF file on their own and, after that
    // prefix, inside jpegWith().
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Varno";
    exif["Exif.Photo.DateTimeOriginal"] = dateTaken;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    // This constructor copies the bytes, so the result outlives the blob.
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

// One JPEG marker segment: 0xFF, the marker, a two-byte length with the high byte first, then the
// body. The body may hold at most 65533 bytes, as the length field has 16 bits.
QByteArray segment(uchar marker, const QByteArray &body)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    // The length counts its own two bytes but not the marker: a body of 14 bytes gives 16, written
    // 00 10.
    const qsizetype length = body.size() + 2;
    s.append(char(length >> 8)).append(char(length & 0xFF));
    return s + body;
}

// A JPEG's header: its segments before the EXIF one (`before`), the EXIF, then some image data.
QByteArray jpegWith(const QByteArray &exif, const QList<QByteArray> &before = {})
{
    // Start of image; the segments must follow it without a gap, since each one is found from the
    // length of the one before.
    QByteArray data("\xFF\xD8", 2);
    for (const QByteArray &s : before)
        data += s;
    // The size 6 is given because the prefix ends in two null bytes, which a plain string
    // constructor would cut off. With an empty `exif` the segment is left out altogether.
    if (!exif.isEmpty())
        data += segment(0xE1, QByteArray("Exif\0\0", 6) + exif);
    // Start of scan, then filler without any 0xFF byte, so nothing in it can look like a marker,
    // and the end of image.
    data += segment(0xDA, QByteArray(12, '\x01')) + QByteArray(5000, '\x55') + QByteArray("\xFF\xD9", 2);
    return data;
}

// Builds the rule by way of the file format, so the options are read just as from a rules file. No
// argument may hold a ";" except `options`, where it ends each option. The number is 1 and the
// purge flag F for every rule made here.
Rules ruleWith(const QString &mask, const QString &moveTo, const QString &options = {})
{
    // The three-argument arg() replaces all places in one pass, so a "%1" inside a mask or folder
    // would stay as it is.
    return parseRuleLine(QStringLiteral("1;%1;%2;F;%3").arg(mask, moveTo, options));
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot with a matching _data
// slot once for each row of its table. The class has no fields: each test makes its own rules and,
// where it needs files, its own temporary folder, so a test can be run alone.
class TestRuleOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileLine_data();
    void fileLine();
    void setKeepsOrder();
    void problems_data();
    void problems();
    void templates_data();
    void templates();
    void sizesAndAges_data();
    void sizesAndAges();
    void extensions_data();
    void extensions();
    void conditions();
    void dueWhenOldEnough();
    void fileType();
    void photoDate();
    void matcher();
    void invalidRuleFailsEveryPathThatReachesIt();
    void matchedAhead();
};

// Read and written back: a plain rule byte for byte, options in their fixed order, fields without an
// operator dropped, options Varno does not know kept as they stand.
void TestRuleOptions::fileLine_data()
{
    // `written` is the line without its line end, and `options` the number of options kept after
    // reading, unknown ones included.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("options");
    QTest::newRow("plain") << "1;*.txt;/t;F;" << "1;*.txt;/t;F;" << 0;
    QTest::newRow("plain, purging") << "1;*.txt;/t;T;" << "1;*.txt;/t;T;" << 0;
    QTest::newRow("placeholders in the folder") << "2;*.jpg;~/P/{year}/{month};F;" << "2;*.jpg;~/P/{year}/{month};F;" << 0;
    QTest::newRow("fixed order") << "3;*;/x;F;action=copy;size>10M;" << "3;*;/x;F;size>10M;action=copy;" << 2;
    // The nine options stand in exactly the reverse of the order they are written in, so an order
    // merely carried over from the input would fail.
    QTest::newRow("every option")
        << "4;*;/x;F;identical=skip;action=copy;name={name}.{ext};not=*/tmp/*;type=image/*;age<2w;age>1d;size<1G;size>1K;"
        << "4;*;/x;F;size>1K;size<1G;age>1d;age<2w;type=image/*;not=*/tmp/*;name={name}.{ext};action=copy;identical=skip;"
        << 9;
    // Both "x" and the empty field between the two semicolons vanish; only size<5 is left to
    // count.
    QTest::newRow("field without an operator dropped") << "5;*;/x;F;x;size<5;;" << "5;*;/x;F;size<5;" << 1;
    // The misspelt key counts as an option and moves behind the known one. Kept like this, it can
    // still be reported by ruleProblem() and is not lost when the file is saved.
    QTest::newRow("unknown option kept, last") << "6;*;/x;F;sise>5;age>1h;" << "6;*;/x;F;age>1h;sise>5;" << 2;
    QTest::newRow("no final ';'") << "7;*;/x;T;age>2w" << "7;*;/x;T;age>2w;" << 1;
    // The value holds operators of its own and has to come back whole, as one option.
    QTest::newRow("operator inside the value") << "8;*;/x;F;name=a=b<c;" << "8;*;/x;F;name=a=b<c;" << 1;
    // The missing purge flag is read as F, and the line is written with all four fields.
    QTest::newRow("fewer than four fields") << "9;*;/x" << "9;*;/x;F;" << 0;
}

// Checks one line in both directions: the number of options read, the bytes written, and the
// written form read again. The last step shows that tidying the line loses nothing the rule holds.
void TestRuleOptions::fileLine()
{
    QFETCH(QString, line);
    QFETCH(QString, written);
    QFETCH(int, options);
    const Rules rule = parseRuleLine(line);
    QCOMPARE(rule.Extras.options().size(), options);
    // The table leaves out the line end, which is CR LF whatever the input had.
    QCOMPARE(bytesToText(formatRuleLine(rule)), written + QStringLiteral("\r\n"));
    QCOMPARE(parseRuleLine(written), rule);
}

// An option is identified by its key and operator together, so size> and size< live side by side.
// They are set here in the wrong order on purpose; the text comes out in the fixed one.
void TestRuleOptions::setKeepsOrder()
{
    RuleExtras extras;
    extras.set(QStringLiteral("action"), u'=', QStringLiteral("trash"));
    extras.set(QStringLiteral("size"), u'<', QStringLiteral("5M"));
    extras.set(QStringLiteral("size"), u'>', QStringLiteral("1K"));
    QCOMPARE(extras.fieldsText(), QStringLiteral("size>1K;size<5M;action=trash;"));
    // The same key and operator again: the value is replaced, not added as a second option.
    extras.set(QStringLiteral("size"), u'<', QStringLiteral("6M"));
    QCOMPARE(extras.value(u"size", u'<'), QStringLiteral("6M"));
    // An empty value takes the option away and leaves size> alone.
    extras.set(QStringLiteral("size"), u'<', QString());
    QCOMPARE(extras.fieldsText(), QStringLiteral("size>1K;action=trash;"));
    QVERIFY(looksLikeRuleOption(u"age>1d"));
    // An option needs an operator, a key before it, and no space in that key; the three lines fail
    // one of these each.
    QVERIFY(!looksLikeRuleOption(u"x"));
    QVERIFY(!looksLikeRuleOption(u"=5"));
    QVERIFY(!looksLikeRuleOption(u"a b=5"));
}

// Every invalid rule has a reason that names what is wrong; a valid one has none.
void TestRuleOptions::problems_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("moveTo");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("named"); // a text the reason holds; empty: valid
    QTest::newRow("plain") << "*.txt" << "/t" << "" << "";
    // Doubled braces stand for literal ones, so {{x}} is not an unknown placeholder.
    QTest::newRow("all valid") << "*" << "/p/{year}/{{x}}" << "size>1.5M;age<3d;type=image/*;not=*~;name={day} {name}.{ext};action=copy;identical=trash;" << "";
    // The one row with an empty folder: files that go to the trash need no target.
    QTest::newRow("trash needs no folder") << "*.tmp" << "" << "action=trash;" << "";
    QTest::newRow("bad mask") << "[a" << "/t" << "" << "[a";
    QTest::newRow("unknown placeholder") << "*" << "/p/{yaer}" << "" << "{yaer}";
    QTest::newRow("unclosed brace") << "*" << "/p/{year" << "" << "/p/{year";
    QTest::newRow("lone closing brace") << "*" << "/p/year}" << "" << "/p/year}";
    QTest::newRow("placeholder in name") << "*" << "/p" << "name={nmae}.{ext};" << "{nmae}";
    // The name option gives a file name only; folders belong in the folder field.
    QTest::newRow("slash in name") << "*" << "/p" << "name=a/{name};" << "a/{name}";
    QTest::newRow("unknown key") << "*" << "/p" << "sise>5;" << "sise>5";
    // Key and operator are checked as a pair: size is known, but only with > or <.
    QTest::newRow("known key, wrong operator") << "*" << "/p" << "size=5;" << "size=5";
    QTest::newRow("bad size") << "*" << "/p" << "size>5X;" << "size>5X";
    QTest::newRow("size without number") << "*" << "/p" << "size>M;" << "size>M";
    // A size without a unit is a number of bytes, while an age without one is refused.
    QTest::newRow("age without unit") << "*" << "/p" << "age>7;" << "age>7";
    QTest::newRow("age with unknown unit") << "*" << "/p" << "age>7y;" << "age>7y";
    // The form is right, but the type must also be one that is known.
    QTest::newRow("unknown type") << "*" << "/p" << "type=image/nonesuch;" << "image/nonesuch";
    QTest::newRow("type without family") << "*" << "/p" << "type=image;" << "type=image";
    QTest::newRow("bad not mask") << "*" << "/p" << "not=[x;" << "[x";
    QTest::newRow("bad action") << "*" << "/p" << "action=delete;" << "action=delete";
    QTest::newRow("bad identical") << "*" << "/p" << "identical=replace;" << "identical=replace";
    // Reading a line keeps both values, unlike set(), which replaces. The reason names key and
    // operator only, as neither value is wrong by itself.
    QTest::newRow("given twice") << "*" << "/p" << "size>1;size>2;" << "size>";
}

void TestRuleOptions::problems()
{
    QFETCH(QString, mask);
    QFETCH(QString, moveTo);
    QFETCH(QString, options);
    QFETCH(QString, named);
    const QString problem = ruleProblem(ruleWith(mask, moveTo, options));
    // An empty `named` needs its own branch, because every string contains the empty one and the
    // check below would pass for any reason.
    if (named.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.contains(named), qPrintable(problem));
}

void TestRuleOptions::templates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::addColumn<bool>("placeholders");
    QTest::newRow("plain") << "/home/u/Docs" << "/home/u/Docs" << false;
    // Literal braces are unescaped in the result but do not count as placeholders.
    QTest::newRow("braces") << "/a/{{x}}" << "/a/{x}" << false;
    QTest::newRow("date") << "~/P/{year}/{month}/{day}" << "~/P/2015/03/07" << true;
    QTest::newRow("name") << "{year}-{month}-{day} {name}.{ext}" << "2015-03-07 IMG_1.jpg" << true;
    // Placeholders may touch each other, and "{{}}" becomes "{}" without being read as an empty
    // placeholder.
    QTest::newRow("adjacent") << "{name}{ext}{{}}" << "IMG_1jpg{}" << true;
    QTest::newRow("empty") << "" << "" << false;
}

void TestRuleOptions::templates()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    QFETCH(bool, placeholders);
    const NameTemplate t(text);
    QVERIFY2(t.isValid(), qPrintable(t.problem()));
    QCOMPARE(t.hasPlaceholders(), placeholders);
    // In the order year, month, day, name, extension. Month and day are texts with their leading
    // zero, which expand() puts in unchanged.
    const TemplateValues values{QStringLiteral("2015"), QStringLiteral("03"), QStringLiteral("07"),
                                QStringLiteral("IMG_1"), QStringLiteral("jpg")};
    QCOMPARE(t.expand(values), expanded);
    // Without an extension, "{name}.{ext}" gives no trailing dot.
    QCOMPARE(NameTemplate(u"{name}.{ext}").expand({{}, {}, {}, QStringLiteral("README"), {}}), QStringLiteral("README"));
}

void TestRuleOptions::sizesAndAges_data()
{
    QTest::addColumn<QString>("text");
    // Both columns are checked for every text, so each row also shows which of the two parsers
    // refuses it.
    QTest::addColumn<qint64>("size"); // -1: not a size
    QTest::addColumn<qint64>("age");  // -1: not an age
    QTest::newRow("bytes") << "100" << qint64(100) << qint64(-1);
    QTest::newRow("K") << "2K" << qint64(2048) << qint64(-1);
    QTest::newRow("lower k") << "2k" << qint64(2048) << qint64(-1);
    // Units are powers of 1024: 1.5 * 1048576 = 1572864.
    QTest::newRow("fraction") << "1.5M" << qint64(1572864) << qint64(-1);
    // The first factor is a qint64 so that the product, 3221225472, is not computed in int, where
    // it would overflow.
    QTest::newRow("G") << "3G" << qint64(3) * 1024 * 1024 * 1024 << qint64(-1);
    // The unit's case does not matter for sizes, so "m" is MiB there, but 10 * 60 = 600 seconds as
    // an age.
    QTest::newRow("m is minutes or MiB") << "10m" << qint64(10) * 1024 * 1024 << qint64(600);
    QTest::newRow("hours") << "2h" << qint64(-1) << qint64(7200);
    QTest::newRow("days") << "1d" << qint64(-1) << qint64(86400);
    QTest::newRow("weeks") << "2w" << qint64(-1) << qint64(14 * 86400);
    QTest::newRow("empty") << "" << qint64(-1) << qint64(-1);
    QTest::newRow("sign") << "-5" << qint64(-1) << qint64(-1);
    QTest::newRow("two dots") << "1.2.3K" << qint64(-1) << qint64(-1);
    QTest::newRow("trailing dot") << "1.K" << qint64(-1) << qint64(-1);
    QTest::newRow("space") << "1 K" << qint64(-1) << qint64(-1);
    // About 1.07e20 bytes, above the largest qint64 of about 9.2e18: refused instead of wrapped
    // round.
    QTest::newRow("too large") << "99999999999G" << qint64(-1) << qint64(-1);
}

void TestRuleOptions::sizesAndAges()
{
    QFETCH(QString, text);
    QFETCH(qint64, size);
    QFETCH(qint64, age);
    // -1 can stand for "no value", since texts with a sign are refused and no parsed result is
    // negative.
    QCOMPARE(parseRuleSize(text).value_or(-1), size);
    QCOMPARE(parseRuleAge(text).value_or(-1), age);
}

void TestRuleOptions::extensions_data()
{
    // The base keeps its case while the extension comes back in lower case and without its dot.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "IMG.JPG" << "IMG" << "jpg";
    QTest::newRow("two dots") << "archive.tar.gz" << "archive.tar" << "gz";
    // A dot at the very start does not begin an extension.
    QTest::newRow("hidden") << ".bashrc" << ".bashrc" << "";
    QTest::newRow("none") << "README" << "README" << "";
    // With nothing after the dot, the whole name stays the base, so the dot is not lost.
    QTest::newRow("trailing dot") << "a." << "a." << "";
}

void TestRuleOptions::extensions()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    QFETCH(QString, ext);
    const auto [gotBase, gotExt] = splitExtension(name);
    QCOMPARE(gotBase, base);
    QCOMPARE(gotExt, ext);
}

// Size and age against real files, at the boundaries; a folder has no size.
void TestRuleOptions::conditions()
{
    QTemporaryDir dir;
    // A fixed time handed to the conditions, so the results do not depend on the clock.
    const qint64 now = 2000000000;
    const QString file = dir.filePath(QStringLiteral("f.bin"));
    // Exactly 2K, to stand right on the boundary.
    writeAll(file, QByteArray(2048, 'x'));
    setModified(file, now - 3600);
    const QString folder = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(folder));
    setModified(folder, now - 3600);

    // Both comparisons are strict. At 2048 bytes neither size>2K nor size<2K holds, and at 3600
    // seconds neither age>1h nor age<1h. For the folder every size condition fails in either
    // direction, while ages and excluding masks work as for a file.
    struct Case
    {
        const char *options;
        bool fileHolds;
        bool folderHolds;
    } cases[] = {
        {"size>2K;", false, false},  {"size>2047;", true, false}, {"size<2K;", false, false},
        {"size<2049;", true, false}, {"age>59m;", true, true},    {"age>1h;", false, false},
        {"age<61m;", true, true},    {"age<1h;", false, false},   {"not=*.bin;", false, true},
        {"not=*/nothing/*;age>1m;", true, true},
    };
    for (const Case &c : cases) {
        const CompiledRule rule(ruleWith(QStringLiteral("*"), QStringLiteral("/d"), QString::fromLatin1(c.options)));
        QVERIFY2(rule.isValid(), qPrintable(rule.problem()));
        // Made anew for each case, so no case leans on what an earlier one looked up.
        FileFacts fileFacts(QFile::encodeName(file));
        FileFacts folderFacts(QFile::encodeName(folder));
        QVERIFY2(rule.conditionsHold(fileFacts, now) == c.fileHolds, c.options);
        QVERIFY2(rule.conditionsHold(folderFacts, now) == c.folderHolds, c.options);
    }
    // A file that is gone holds no condition on what it is.
    FileFacts gone(QFile::encodeName(dir.filePath(QStringLiteral("gone"))));
    QVERIFY(!CompiledRule(ruleWith(QStringLiteral("*"), QStringLiteral("/d"), QStringLiteral("age<1w;"))).conditionsHold(gone, now));
    // The dialog's count.
    FileFacts facts(QFile::encodeName(file));
    // 2048 bytes is more than 1K, but 3600 seconds is not more than 2h: one of two conditions
    // holds.
    const CompiledRule two(ruleWith(QStringLiteral("*"), QStringLiteral("/d"), QStringLiteral("size>1K;age>2h;")));
    QCOMPARE(two.conditionsCount(facts, now), std::make_pair(1, 2));
}

// A file that an age> condition waits for is due one second past the age; a failing other condition,
// or an age< it has outgrown, leaves nothing to wait for.
void TestRuleOptions::dueWhenOldEnough()
{
    QTemporaryDir dir;
    const qint64 now = 2000000000;
    const QString file = dir.filePath(QStringLiteral("download.iso"));
    writeAll(file, "x");
    // The file is 600 seconds old at `now`.
    setModified(file, now - 600);
    // At 600 seconds the first two rules still wait for 3600 and 1800. The third has its age
    // already, but a file of one byte fails its size, and waiting will not change that.
    const QList<Rules> rules{ruleWith(QStringLiteral("*.iso"), QStringLiteral("/old"), QStringLiteral("age>1h;")),
                             ruleWith(QStringLiteral("*.iso"), QStringLiteral("/older"), QStringLiteral("age>30m;")),
                             ruleWith(QStringLiteral("*.iso"), QStringLiteral("/big"), QStringLiteral("age>1m;size>1M;"))};
    RuleMatcher matcher(rules, now);
    std::optional<qint64> due;
    QCOMPARE(matcher.match(QFile::encodeName(file), &due), qsizetype(-1));
    // The modification time plus 1800, plus one because age> is strict: at exactly 1800 seconds
    // the rule would not hold yet. The first rule would be due 1800 seconds later.
    QCOMPARE(due, std::optional<qint64>(now - 600 + 1800 + 1)); // the earliest of the two
    // At the due time the file is 1801 seconds old, so the second rule, index 1, takes it while
    // the first still waits.
    matcher.setNow(*due);
    // Cleared so that the earlier answer cannot pass for a new one.
    due.reset();
    QCOMPARE(matcher.match(QFile::encodeName(file), &due), qsizetype(1));

    // At 600 seconds the file is past the five minutes of age<5m and only gets older, so no later
    // time could satisfy both conditions.
    const RuleMatcher young({ruleWith(QStringLiteral("*"), QStringLiteral("/x"), QStringLiteral("age>1h;age<5m;"))}, now);
    due.reset();
    QCOMPARE(young.match(QFile::encodeName(file), &due), qsizetype(-1));
    QCOMPARE(due, std::nullopt);
}

// The type by name and, where the name says nothing, by content; a family; a parent type.
void TestRuleOptions::fileType()
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("picture")); // no extension: the content tells
    // The PNG signature and the start of its first chunk; the size 16 is given because the text
    // holds null bytes.
    writeAll(png, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + QByteArray(64, '\0'));
    const QString source = dir.filePath(QStringLiteral("main.cpp"));
    writeAll(source, "int main() {}\n");
    // C++ source also counts as text/plain, its parent type, and a folder has a type of its own.
    struct Case
    {
        QString path;
        const char *type;
        bool holds;
    } cases[] = {
        {png, "image/png", true},          {png, "image/*", true},     {png, "text/*", false},
        {source, "text/x-c++src", true},   {source, "text/plain", true}, {source, "image/*", false},
        {dir.path(), "inode/directory", true},
    };
    for (const Case &c : cases) {
        FileFacts facts(QFile::encodeName(c.path));
        QVERIFY2(facts.hasType(QString::fromLatin1(c.type)) == c.holds,
                 qPrintable(c.path + QLatin1Char(' ') + QLatin1String(c.type) + QLatin1String(" is ") + facts.mimeType()));
    }
}

// The date taken from a photo's EXIF, from its first 64 KiB at most; the modification time where
// there is none or it lies past them; local time.
void TestRuleOptions::photoDate()
{
    QTemporaryDir dir;
    // Made from local time, as the expected dates are, so the test gives the same result in every
    // time zone.
    const qint64 mtime = QDateTime(QDate(2020, 6, 1), QTime(12, 0)).toSecsSinceEpoch();
    const QByteArray exif = exifBlock("2015:03:07 10:11:12");
    // The TIFF row is larger than 64 KiB, so its date must come from a partial read. In "late.jpg"
    // each large segment takes 65004 bytes: after one, the EXIF would start at 65006, still inside
    // the limit; after two it starts at 130010. The damaged file declares a segment of 65535 bytes
    // but has only 110 in all.
    struct Case
    {
        const char *name;
        QByteArray data;
        QDate date;
    } cases[] = {
        {"jpeg.jpg", jpegWith(exif, {segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14))}), QDate(2015, 3, 7)},
        {"tiff.tif", exif + QByteArray(100000, '\0'), QDate(2015, 3, 7)},
        {"no-exif.jpg", jpegWith({}), QDate(2020, 6, 1)},
        {"zero-date.jpg", jpegWith(exifBlock("0000:00:00 00:00:00")), QDate(2020, 6, 1)},
        // Its EXIF begins past the first 64 KiB, behind two large segments: not read.
        {"late.jpg", jpegWith(exif, {segment(0xE2, QByteArray(65000, 'i')), segment(0xE2, QByteArray(65000, 'j'))}), QDate(2020, 6, 1)},
        {"damaged.jpg", QByteArray("\xFF\xD8\xFF\xE1\xFF\xFF", 6) + "Exif" + QByteArray(100, '\xEE'), QDate(2020, 6, 1)},
        {"text.txt", QByteArray(200000, 't'), QDate(2020, 6, 1)},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeAll(path, c.data);
        // After the writing, which would set the time to the present.
        setModified(path, mtime);
        FileFacts facts(QFile::encodeName(path));
        QCOMPARE(facts.date(), c.date);
        // Asked after date(), whose reading it counts.
        QVERIFY2(facts.bytesReadForDate() <= 64 * 1024, c.name);
        // The view compares the text; == on the two bare pointers would compare addresses.
        if (QByteArrayView(c.name) == "text.txt")
            QVERIFY(facts.bytesReadForDate() <= 4096); // not a photo: only its first page
    }
}

// The first rule whose mask and conditions hold decides; the folder and the name are resolved for
// the file.
void TestRuleOptions::matcher()
{
    QTemporaryDir dir;
    // Half past eleven at night, local time: west of Greenwich this is already 8 March in UTC, so
    // a date taken in UTC would show up there.
    const qint64 mtime = QDateTime(QDate(2015, 3, 7), QTime(23, 30)).toSecsSinceEpoch();
    // The upper-case extension checks two things: the mask *.txt matches it all the same, and
    // {ext} gives "txt".
    const QString small = dir.filePath(QStringLiteral("Small.TXT"));
    const QString large = dir.filePath(QStringLiteral("large.txt"));
    writeAll(small, "s");
    writeAll(large, QByteArray(5000, 'l'));
    setModified(small, mtime);
    setModified(large, mtime);
    // Both masks fit both files. The 5000 bytes exceed 4K = 4096, so the first rule takes the
    // large file; the small one falls through to the second.
    const QList<Rules> rules{
        parseRuleLine(QStringLiteral("1;*.txt;/big;F;size>4K;")),
        parseRuleLine(QStringLiteral("2;*.txt;/t/{year}/{month}/{ext};F;name={year}{month}{day}-{name}.{ext};")),
    };
    const RuleMatcher matcher(rules, mtime + 60);
    // True for these rules, with their size condition and date placeholders; the rule with only a
    // mask further down needs no look at the file.
    QVERIFY(matcher.needsFacts());
    const MoveItem bigItem = matcher.itemFor(QFile::encodeName(large));
    QCOMPARE(bigItem.ruleNumber, QStringLiteral("1"));
    QCOMPARE(bigItem.moveTo, QStringLiteral("/big"));
    // Without a name option the new name is empty.
    QCOMPARE(bigItem.newName, QString());
    const MoveItem smallItem = matcher.itemFor(QFile::encodeName(small));
    QCOMPARE(smallItem.ruleNumber, QStringLiteral("2"));
    QCOMPARE(smallItem.moveTo, QStringLiteral("/t/2015/03/txt"));
    QCOMPARE(smallItem.newName, QStringLiteral("20150307-Small.txt"));
    // No mask fits, which shows as an empty rule number and not as an error.
    QCOMPARE(matcher.itemFor("/elsewhere/x.pdf").ruleNumber, QString());
    QVERIFY(!RuleMatcher({parseRuleLine(QStringLiteral("1;*.txt;/t;F;"))}).needsFacts());

    // A name that would make the folder climb out is refused, never resolved.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const RuleMatcher byName({parseRuleLine(QStringLiteral("1;*;/t/{name};F;"))});
    // Here {name} is "..", which would turn the folder into /t/.. and so leave /t.
    QVERIFY_THROWS_EXCEPTION(VarnoError, byName.itemFor(QFile::encodeName(dir.filePath(QStringLiteral("sub/..")))));
    // Three dots are an ordinary name and pass. Nothing of that name was created: {name} comes
    // from the path alone.
    QCOMPARE(byName.itemFor(QFile::encodeName(dir.filePath(QStringLiteral("sub/...")))).moveTo, QStringLiteral("/t/..."));
}

void TestRuleOptions::invalidRuleFailsEveryPathThatReachesIt()
{
    // Only the second rule is invalid, with a valid one on either side.
    const QList<Rules> rules{parseRuleLine(QStringLiteral("1;*.pdf;/p;F;")),
                             parseRuleLine(QStringLiteral("2;*.jpg;/p/{yaer};F;")),
                             parseRuleLine(QStringLiteral("3;*;/rest;F;"))};
    const RuleMatcher matcher(rules);
    QCOMPARE(matcher.match("/a/x.pdf"), qsizetype(0)); // taken before it reaches rule 2
    // The .txt path does not fit the second rule's mask, yet fails as well: the invalid rule stops
    // each file that gets as far as it, and the third rule is never tried.
    for (const QByteArray &path : {QByteArray("/a/x.jpg"), QByteArray("/a/x.txt")}) {
        // Caught by hand, because the message is checked too and not just the kind of exception.
        try {
            matcher.itemFor(path);
            QFAIL("no error");
        } catch (const VarnoError &e) {
            QVERIFY2(e.message().contains(QLatin1String("{yaer}")), qPrintable(e.message()));
        }
    }
}

// Matched ahead, the items come in their order as the matcher gives them, more of them than it holds
// at once; an item's error comes with that item, and the next ones are matched all the same.
void TestRuleOptions::matchedAhead()
{
    QTemporaryDir dir;
    QList<QByteArray> paths;
    for (int i = 0; i < 1000; ++i) {
        // File i is i bytes long, and every seventh from f3 on (f3, f10, f17) gets the extension
        // that leads to the invalid rule.
        const QString file = dir.filePath(QStringLiteral("f%1.%2").arg(i).arg(i % 7 == 3 ? "bad" : "txt"));
        writeAll(file, QByteArray(i, 'x'));
        paths.append(QFile::encodeName(file));
    }
    // Text files below 500 bytes stop at the first rule and the others at the second, so none
    // reaches the invalid third rule. The .bad files pass the first two masks and fail there.
    const RuleMatcher matcher({parseRuleLine(QStringLiteral("1;*.txt;/small/{ext};F;size<500;")),
                               parseRuleLine(QStringLiteral("2;*.txt;/large;F;")),
                               parseRuleLine(QStringLiteral("3;*.bad;/p/{yaer};F;"))});
    QVERIFY(matcher.needsFacts());
    MatchAhead ahead(matcher, paths);
    for (int i = 0; i < paths.size(); ++i) {
        if (i % 7 == 3) {
            // The error belongs to this index alone; the loop goes on to show that the following
            // items are unharmed.
            QVERIFY_THROWS_EXCEPTION(VarnoError, ahead.take(i));
            continue;
        }
        const MoveItem item = ahead.take(i);
        QCOMPARE(item.path, paths[i]);
        QCOMPARE(item.moveTo, i < 500 ? QStringLiteral("/small/txt") : QStringLiteral("/large"));
        // The item carries the result of the look at its file. As sizes equal indexes, this also
        // shows that the look belongs to this item and not to a neighbour.
        QVERIFY(item.looked && item.looked->st_size == i);
    }
    // Asked again, or out of order: matched there and then.
    QCOMPARE(ahead.take(11).path, paths[11]);
    // Left with items unasked, it ends all the same.
    MatchAhead unfinished(matcher, paths);
    QCOMPARE(unfinished.take(0).moveTo, QStringLiteral("/small/txt"));
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The moc file has to
// be included below because the class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestRuleOptions)
#include "tst_ruleoptions.moc"
