/*
 * Turns the texts of a rule into numbers, masks and templates once, in the constructor, so that
 * testing a file needs no more parsing. The constructor keeps the first problem it meets, and the
 * problem must be empty before the rule is applied, because a value that failed to parse leaves
 * its condition unset. A caller then asks conditionsHold about a file and, when it holds,
 * folderFor and nameFor for the target. These take the same FileFacts, which remembers what it has
 * looked up, and change nothing in the rule.
 */
#include "core/rules/compiledrule.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QMimeDatabase>

#include <cmath>
#include <limits>

namespace {

// A number (digits, a fraction after '.' too) times the unit its last letter names; none when the text
// is not that or the result does not fit.
std::optional<qint64> parseScaled(QStringView text, qint64 (*unit)(QChar), bool unitRequired)
{
    // "1.5K" as a size gives the factor 1024 and the number "1.5", so 1536.
    if (text.isEmpty())
        return std::nullopt;
    qint64 factor = 1;
    QStringView number = text;
    if (!text.back().isDigit()) {
        factor = unit(text.back());
        // A unit function answers 0 for a letter it does not know.
        if (factor == 0)
            return std::nullopt;
        number = text.chopped(1);
    } else if (unitRequired) {
        // An age of plain "30" ends here, while a size of "30" is 30 bytes.
        return std::nullopt;
    }
    // Refuses "K" alone, a sign as in "-5", and a dot at either end, as in ".5" or "5.".
    if (number.isEmpty() || !number.front().isDigit() || !number.back().isDigit())
        return std::nullopt;
    int dots = 0;
    for (QChar c : number) {
        if (c == u'.')
            ++dots;
        else if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    if (dots > 1)
        return std::nullopt;
    bool ok = false;
    const double value = number.toString().toDouble(&ok) * double(factor);
    // The bound lies just under the largest qint64 (about 9.22e18), so the rounding below cannot
    // overflow.
    if (!ok || !std::isfinite(value) || value >= 9.2e18)
        return std::nullopt;
    return qint64(std::llround(value));
}

qint64 sizeUnit(QChar c)
{
    // Either case will do for a size: "10k" and "10K" are both 10240.
    switch (c.toUpper().unicode()) {
    case u'K':
        return 1024;
    case u'M':
        return 1024 * 1024;
    case u'G':
        return 1024 * 1024 * 1024;
    default:
        return 0;
    }
}

qint64 ageUnit(QChar c)
{
    // Case counts here, unlike in sizeUnit: "5d" is 432000 seconds, "5D" is refused.
    switch (c.unicode()) {
    case u'm':
        return 60;
    case u'h':
        return 3600;
    case u'd':
        return 86400;
    case u'w':
        return 7 * 86400;
    default:
        return 0;
    }
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<qint64> parseRuleSize(QStringView text)
{
    return parseScaled(text, sizeUnit, false);
}

std::optional<qint64> parseRuleAge(QStringView text)
{
    return parseScaled(text, ageUnit, true);
}

CompiledRule::CompiledRule(const Rules &rule)
    : m_mask(textToBytes(rule.Mask), false)
{
    QString problem;
    // Later problems are dropped, but the checks go on. The order of the checks therefore decides
    // what the user reads: the mask, then the options as they stand, then the folder.
    auto fail = [&](const QString &reason) {
        if (problem.isEmpty())
            problem = reason;
    };
    if (!m_mask.isValid())
        fail(invalidMaskMessage(rule.Mask));

    QStringList seen;
    for (const RuleOption &option : rule.Extras.options()) {
        const QString text = option.text();
        // The operator is part of the key, so "size>" and "size<" can stand together to give a
        // range, but "size>" twice is a problem.
        const QString key = option.key + option.op;
        if (seen.contains(key)) {
            fail(QCoreApplication::translate("Rules", "\"%1\" is given twice").arg(key));
            continue;
        }
        seen.append(key);
        if (ruleOptionRank(option.key, option.op) < 0) {
            fail(QCoreApplication::translate("Rules", "\"%1\" is not an option a rule can hold").arg(text));
            continue;
        }
        const QChar op = option.op;
        const QString &value = option.value;
        if (option.key == QLatin1String("size")) {
            const std::optional<qint64> size = parseRuleSize(value);
            if (!size)
                fail(QCoreApplication::translate("Rules", "\"%1\" is not a size (give bytes, or a number with K, M or G)")
                         .arg(text));
            (op == u'>' ? m_sizeAbove : m_sizeBelow) = size;
        } else if (option.key == QLatin1String("age")) {
            const std::optional<qint64> age = parseRuleAge(value);
            if (!age)
                fail(QCoreApplication::translate("Rules", "\"%1\" is not an age (give a number with m, h, d or w)")
                         .arg(text));
            (op == u'>' ? m_ageAbove : m_ageBelow) = age;
        } else if (option.key == QLatin1String("type")) {
            const qsizetype slash = value.indexOf(u'/');
            // There must be text on both sides of the slash: "image/" and "/jpeg" both fail.
            bool valid = slash > 0 && slash < value.size() - 1 && !value.contains(u' ');
            if (valid && !value.endsWith(QLatin1String("/*"))) {
                static const QMimeDatabase database;
                valid = database.mimeTypeForName(value).isValid();
            }
            if (!valid)
                fail(QCoreApplication::translate("Rules", "\"%1\" is not a file type (give one such as image/jpeg or image/*)")
                         .arg(text));
            m_type = value;
        } else if (option.key == QLatin1String("not")) {
            m_not.emplace(textToBytes(value), false);
            if (!m_not->isValid())
                fail(invalidMaskMessage(value));
        } else if (option.key == QLatin1String("name")) {
            m_name = NameTemplate(value);
            m_hasName = true;
            if (!m_name.isValid())
                fail(m_name.problem());
            else if (value.contains(u'/'))
                fail(QCoreApplication::translate("Rules", "\"%1\" is not a name: it holds \"/\"").arg(value));
        } else if (option.key == QLatin1String("action")) {
            if (value == QLatin1String("copy"))
                m_action = Action::Copy;
            else if (value == QLatin1String("trash"))
                m_action = Action::Trash;
            else if (value != QLatin1String("move"))
                fail(QCoreApplication::translate("Rules", "\"%1\" is not an action (give copy or trash)").arg(text));
        } else if (option.key == QLatin1String("identical")) {
            if (value == QLatin1String("skip"))
                m_identical = Identical::Skip;
            else if (value == QLatin1String("trash"))
                m_identical = Identical::Trash;
            else
                fail(QCoreApplication::translate("Rules", "\"%1\" is not what to do with an identical file (give skip or trash)")
                         .arg(text));
        }
    }
    m_folder = NameTemplate(rule.MoveTo);
    // expand is reached only for a valid template without placeholders, so empty values are enough
    // for it.
    if (!m_folder.isValid())
        fail(m_folder.problem());
    else if (!m_folder.hasPlaceholders())
        m_fixedFolder = m_folder.expand({}); // one text that every item's row shares
    m_problem = problem;
}

bool CompiledRule::hasConditions() const
{
    // The optionals are tested for being set, not for their number, so "size>0" counts as a
    // condition.
    return m_sizeAbove || m_sizeBelow || m_ageAbove || m_ageBelow || !m_type.isEmpty() || m_not;
}

bool CompiledRule::conditionsHold(FileFacts &facts, qint64 now, std::optional<qint64> *dueAt) const
{
    // The cheap ones first: the path, then what one lstat says, the type (which may read the file) last.
    if (m_not && m_not->matches(facts.path()))
        return false;
    if (m_sizeAbove || m_sizeBelow) {
        const std::optional<qint64> size = facts.size();
        // A folder or a missing item has no size, so it fails any size condition. Both limits are
        // strict: with "size>1K" a file of exactly 1024 bytes fails.
        if (!size || (m_sizeAbove && !(*size > *m_sizeAbove)) || (m_sizeBelow && !(*size < *m_sizeBelow)))
            return false;
    }
    std::optional<qint64> due;
    if (m_ageAbove || m_ageBelow) {
        const std::optional<qint64> mtime = facts.modifiedAt();
        if (!mtime)
            return false;
        const qint64 age = now - *mtime;
        if (m_ageBelow && !(age < *m_ageBelow))
            return false; // it only grows older
        // The age must exceed the limit, hence the added second: modified at 1000 with "age>1h",
        // the file is due at 4601, when its age is 3601. The moment is only noted here, because
        // the type may still rule the file out and then waiting would be pointless.
        if (m_ageAbove && !(age > *m_ageAbove))
            due = *mtime + *m_ageAbove + 1;
    }
    if (!m_type.isEmpty() && !facts.hasType(m_type))
        return false;
    if (due) {
        // An earlier moment already in dueAt is kept, so one variable passed through several rules
        // ends with the soonest.
        if (dueAt && (!*dueAt || *due < **dueAt))
            *dueAt = due;
        return false;
    }
    return true;
}

std::pair<int, int> CompiledRule::conditionsCount(FileFacts &facts, qint64 now) const
{
    int holding = 0, total = 0;
    auto count = [&](bool holds) {
        ++total;
        holding += holds ? 1 : 0;
    };
    if (m_not)
        count(!m_not->matches(facts.path()));
    const std::optional<qint64> size = facts.size();
    if (m_sizeAbove)
        count(size && *size > *m_sizeAbove);
    if (m_sizeBelow)
        count(size && *size < *m_sizeBelow);
    const std::optional<qint64> mtime = facts.modifiedAt();
    if (m_ageAbove)
        count(mtime && now - *mtime > *m_ageAbove);
    if (m_ageBelow)
        count(mtime && now - *mtime < *m_ageBelow);
    if (!m_type.isEmpty())
        count(facts.hasType(m_type));
    return {holding, total};
}

TemplateValues CompiledRule::valuesFor(FileFacts &facts, bool date) const
{
    TemplateValues values;
    // Trailing slashes go first, or a folder's name would come out empty. "/a/Photo.JPG" gives
    // "Photo" and "jpg"; ".profile" is all name with no extension.
    const auto [name, ext] = splitExtension(bytesToText(nameOf(withoutTrailingSlashes(facts.path()))));
    values.name = name;
    values.ext = ext;
    // The date may mean reading the file, so it is fetched only for a template that uses it;
    // otherwise year, month and day are left unset.
    if (date) {
        const QDate day = facts.date();
        // The date falls back to the modification time, so a missing file is the usual way to get
        // here.
        if (!day.isValid())
            throw VarnoError(QCoreApplication::translate("Rules", "Unable to read the date of \"%1\"")
                                 .arg(bytesToText(facts.path())));
        values.year = QString::number(day.year());
        values.month = twoDigits(day.month());
        values.day = twoDigits(day.day());
    }
    return values;
}

QString CompiledRule::folderFor(FileFacts &facts) const
{
    if (!m_folder.hasPlaceholders())
        return m_fixedFolder;
    const TemplateValues values = valuesFor(facts, m_folder.usesDate());
    // "...txt" splits into ".." and "txt", and a folder part made of that name would climb to the
    // parent folder. The date parts are digits and need no check.
    for (const QString &part : {values.name, values.ext}) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            throw VarnoError(QCoreApplication::translate("Rules", "\"%1\" would give the folder a part \"%2\"")
                                 .arg(bytesToText(facts.path()), part));
    }
    return m_folder.expand(values);
}

QString CompiledRule::nameFor(FileFacts &facts) const
{
    if (!m_hasName)
        return {};
    const QString name = m_name.expand(valuesFor(facts, m_name.usesDate()));
    // The finished name is checked, not its parts, since text around a placeholder can make "."
    // harmless. A template of the extension alone comes out empty for a file without one.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw VarnoError(QCoreApplication::translate("Rules", "The rule would name \"%1\" \"%2\"")
                             .arg(bytesToText(facts.path()), name));
    return name;
}

QString ruleProblem(const Rules &rule)
{
    // Compiles the whole rule and keeps only the reason, so this answer and a run's cannot differ.
    return CompiledRule(rule).problem();
}
