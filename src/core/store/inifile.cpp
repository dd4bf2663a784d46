/*
 * Keeps a settings file as a list of raw lines and answers reads and writes by searching that
 * list. A lookup finds the section's header first, then the key between that header and the next
 * one; with duplicates the first match counts. Writes change single lines in memory, and nothing
 * reaches the disk until save() joins the lines again and replaces the file. Views handed between
 * the helpers point into the stored lines, so they hold only until those lines change.
 */
#include "core/store/inifile.h"

#include "core/store/configdir.h"
#include "core/decimal.h"
#include "core/errors.h"
#include "core/store/saveutil.h"
#include "core/textbytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

bool isBlank(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as blank, which would cut letters off UTF-8 text.
    return uchar(c) <= 0x20 || c == 0x7F;
}

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isComment(QByteArrayView line)
{
    return line.startsWith(';') || line.startsWith('#');
}

// The name of a section header line ("[name]"), or a null view when the line is none.
QByteArrayView sectionName(QByteArrayView line)
{
    const QByteArrayView t = trimmed(line);
    if (!t.startsWith('['))
        return {};
    // What follows the first "]" is ignored: "[ab] x" has the bracket at index 3, so the two
    // characters from index 1 give "ab".
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return {};
    const QByteArrayView name = trimmed(t.sliced(1, close - 1));
    // Callers take a null view for "no header", so the empty name of "[]" has to come back as a
    // view that is empty but not null.
    return name.isNull() ? QByteArrayView("", 0) : name;
}

bool isSectionLine(QByteArrayView line)
{
    return !sectionName(line).isNull();
}

} // namespace

IniFile::IniFile(const QString &path)
    : m_path(path)
{
    QFile file(path);
    // A missing file is no error: the list of lines stays empty, reads give their defaults, and
    // save() can write the file later under the same path.
    if (!QFileInfo::exists(path))
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw VarnoError(
            QCoreApplication::translate("Varno", "Unable to read \"%1\": %2").arg(path, file.errorString()));
    if (file.size() > maxStoredFileSize)
        throw VarnoError(tooLargeMessage(path));
    // The size is asked for again and one byte beyond the limit may come in, so a file that grew
    // past the limit after the first check fails the next one.
    const QByteArray data = file.read(qMin(file.size(), maxStoredFileSize) + 1);
    if (data.size() > maxStoredFileSize)
        throw VarnoError(tooLargeMessage(path));
    if (file.error() != QFileDevice::NoError)
        throw VarnoError(
            QCoreApplication::translate("Varno", "Unable to read \"%1\": %2").arg(path, file.errorString()));
    parse(data);
}

IniFile IniFile::fromBytes(const QByteArray &data)
{
    IniFile ini;
    ini.parse(data);
    return ini;
}

void IniFile::parse(const QByteArray &data)
{
    // Lines end with CR LF, LF or CR alone; a rewrite uses the first kind found.
    bool endSeen = false;
    qsizetype start = 0;
    const qsizetype size = data.size();
    while (start < size) {
        qsizetype pos = start;
        while (pos < size && data[pos] != '\r' && data[pos] != '\n')
            ++pos;
        // A last line without a line end is kept too, while an end at the very end of the data
        // starts no further line: "a" and "a\n" both give one line.
        m_lines.append(data.mid(start, pos - start));
        if (pos < size) {
            // CR LF has to count as one end; taken singly, the two bytes would put an empty line
            // after each such line.
            const bool crlf = data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n';
            if (!endSeen) {
                m_lineEnd = crlf ? QByteArray("\r\n") : QByteArray(1, data[pos]);
                endSeen = true;
            }
            pos += crlf ? 2 : 1;
        }
        start = pos;
    }
}

// Leaves *end untouched when it returns -1, so callers test the result before they use the range.
qsizetype IniFile::findSection(QByteArrayView section, qsizetype *end) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QByteArrayView name = sectionName(m_lines[i]);
        if (name.isNull() || !sameName(name, section))
            continue;
        qsizetype j = i + 1;
        while (j < m_lines.size() && !isSectionLine(m_lines[j]))
            ++j;
        *end = j;
        return i;
    }
    return -1;
}

// On success *value views the stored line and is valid until m_lines changes. Comments and lines
// without "=" are passed over, not treated as errors.
qsizetype IniFile::findKey(qsizetype first, qsizetype end, QByteArrayView key, QByteArrayView *value) const
{
    for (qsizetype i = first + 1; i < end; ++i) {
        const QByteArrayView line = trimmed(m_lines[i]);
        if (line.isEmpty() || isComment(line))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        if (sameName(trimmed(line.first(equals)), key)) {
            *value = trimmed(line.sliced(equals + 1));
            return i;
        }
    }
    return -1;
}

QByteArray IniFile::rawValue(QByteArrayView section, QByteArrayView key, bool *found) const
{
    *found = false;
    qsizetype end = 0;
    const qsizetype first = findSection(section, &end);
    if (first < 0)
        return {};
    QByteArrayView value;
    if (findKey(first, end, key, &value) < 0)
        return {};
    *found = true;
    // Copied, because the view points into m_lines, which a later write may change.
    return value.toByteArray();
}

QString IniFile::readString(QByteArrayView section, QByteArrayView key, const QString &defaultValue) const
{
    bool found = false;
    const QByteArray value = rawValue(section, key, &found);
    // A key that is there with nothing after "=" gives an empty text; the default stands in for a
    // missing key.
    return found ? bytesToText(value) : defaultValue;
}

bool IniFile::readBool(QByteArrayView section, QByteArrayView key, bool defaultValue) const
{
    bool found = false;
    const QByteArray value = rawValue(section, key, &found);
    // The empty value must be ruled out before front(), which needs at least one byte.
    if (!found || value.isEmpty())
        return defaultValue;
    return value.front() == '1';
}

int IniFile::readInteger(QByteArrayView section, QByteArrayView key, int defaultValue) const
{
    bool found = false;
    const QByteArray value = rawValue(section, key, &found);
    return found ? parseDecimal<int>(value).value_or(defaultValue) : defaultValue;
}

void IniFile::writeString(QByteArrayView section, QByteArrayView key, const QString &value)
{
    const QByteArray bytes = textToBytes(value);
    qsizetype end = 0;
    qsizetype first = findSection(section, &end);
    if (first < 0) {
        // The new section ends right after its header, so the key search below finds nothing and
        // the new line goes directly under the header.
        m_lines.append('[' + section.toByteArray() + ']');
        first = m_lines.size() - 1;
        end = m_lines.size();
    }
    QByteArrayView old;
    const qsizetype at = findKey(first, end, key, &old);
    if (at >= 0) {
        // The key keeps the spelling it had in the file.
        const QByteArrayView line = trimmed(m_lines[at]);
        // The name is copied out before the line is replaced, since the view reads from that same
        // line. The "=" is sure to be there, as findKey() matched the line by it.
        const QByteArray name = trimmed(line.first(line.indexOf('='))).toByteArray();
        // Blanks around "=" are not kept: "Width = 5" set to 7 becomes "Width=7".
        m_lines[at] = name + '=' + bytes;
        return;
    }
    // At the end of the section, after its last line that holds anything.
    qsizetype insert = end;
    // Stopping at first + 1 keeps the key below its header. With the header at 4, a key at 5, an
    // empty line at 6 and the end at 7, the new key goes in at 6, before the empty line.
    while (insert > first + 1 && trimmed(m_lines[insert - 1]).isEmpty())
        --insert;
    m_lines.insert(insert, key.toByteArray() + '=' + bytes);
}

void IniFile::writeBool(QByteArrayView section, QByteArrayView key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeInteger(QByteArrayView section, QByteArrayView key, int value)
{
    writeString(section, key, QString::number(value));
}

// A key that occurs twice is listed twice; a section that does not exist gives an empty list.
QList<QByteArray> IniFile::keys(QByteArrayView section) const
{
    QList<QByteArray> names;
    qsizetype end = 0;
    const qsizetype first = findSection(section, &end);
    if (first < 0)
        return names;
    for (qsizetype i = first + 1; i < end; ++i) {
        const QByteArrayView line = trimmed(m_lines[i]);
        const qsizetype equals = line.indexOf('=');
        if (line.isEmpty() || isComment(line) || equals < 0)
            continue;
        names.append(trimmed(line.first(equals)).toByteArray());
    }
    return names;
}

bool IniFile::removeKey(QByteArrayView section, QByteArrayView key)
{
    qsizetype end = 0;
    const qsizetype first = findSection(section, &end);
    if (first < 0)
        return false;
    QByteArrayView value;
    const qsizetype at = findKey(first, end, key, &value);
    if (at < 0)
        return false;
    // If the section holds the key a second time, that later line is the one found from now on.
    m_lines.removeAt(at);
    return true;
}

QByteArray IniFile::toBytes() const
{
    // The lines before the first section stay as they are. Each section loses its trailing empty lines,
    // and one empty line goes between two sections.
    QByteArray out;
    qsizetype i = 0;
    while (i < m_lines.size() && !isSectionLine(m_lines[i]))
        out += m_lines[i++] + m_lineEnd;
    bool firstSection = true;
    while (i < m_lines.size()) {
        qsizetype end = i + 1;
        while (end < m_lines.size() && !isSectionLine(m_lines[end]))
            ++end;
        qsizetype last = end;
        // The bound keeps the header line of a section that has nothing else in it.
        while (last > i + 1 && trimmed(m_lines[last - 1]).isEmpty())
            --last;
        // The first section gets no empty line of its own; what separates it from the lines before
        // it was copied above as it stood.
        if (!firstSection)
            out += m_lineEnd;
        for (qsizetype k = i; k < last; ++k)
            out += m_lines[k] + m_lineEnd;
        firstSection = false;
        i = end;
    }
    return out;
}

void IniFile::save() const
{
    writeFileAtomically(m_path, toBytes());
}

QString settingsFilePath()
{
    // configDirectory() creates the folder when it is missing, so asking for this path can raise
    // VarnoError.
    return configDirectory() + QStringLiteral("varno.ini");
}
