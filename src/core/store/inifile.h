#pragma once
// The settings file's INI format, read and rewritten by the program itself. Section and key names match
// without regard to ASCII case; a value is what follows the first "=", blanks and control characters
// trimmed; a rewrite keeps every line it does not own (other sections and keys, comments, lines it
// cannot read) in their order, appends new keys at the end of their section and puts one empty line
// between sections. There is no cache: each reader opens the file afresh.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class IniFile final
{
public:
    // Reads the file when it exists; a file that exists but cannot be read raises VarnoError.
    explicit IniFile(const QString &path);
    // The same, from the bytes of a file (tests, fuzzing).
    static IniFile fromBytes(const QByteArray &data);

    QString readString(QByteArrayView section, QByteArrayView key, const QString &defaultValue) const;
    // True exactly when the value's first character is "1"; an empty or missing value gives the default.
    bool readBool(QByteArrayView section, QByteArrayView key, bool defaultValue) const;
    // A decimal 32-bit signed number; anything else gives the default.
    int readInteger(QByteArrayView section, QByteArrayView key, int defaultValue) const;

    void writeString(QByteArrayView section, QByteArrayView key, const QString &value);
    void writeBool(QByteArrayView section, QByteArrayView key, bool value);
    void writeInteger(QByteArrayView section, QByteArrayView key, int value);
    // The names of the keys of the first section of that name, in file order, as spelt there.
    QList<QByteArray> keys(QByteArrayView section) const;
    // Removes the key's line (its first one in the section); false when there is none.
    bool removeKey(QByteArrayView section, QByteArrayView key);

    QByteArray toBytes() const;
    // Writes the file whole or not at all; raises VarnoError when it cannot be written.
    void save() const;

private:
    IniFile() = default;
    void parse(const QByteArray &data);
    // The line index range [first, end) of the first section of that name (first is its header), or -1.
    qsizetype findSection(QByteArrayView section, qsizetype *end) const;
    qsizetype findKey(qsizetype first, qsizetype end, QByteArrayView key, QByteArrayView *value) const;
    QByteArray rawValue(QByteArrayView section, QByteArrayView key, bool *found) const;

    QString m_path;
    QList<QByteArray> m_lines; // without their line ends
    QByteArray m_lineEnd = "\n";
};

// "varno.ini" in the configuration directory.
QString settingsFilePath();
