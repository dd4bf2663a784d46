#pragma once
// The session file "varno.xml", which keeps the main window's geometry and the file list's columns
// between runs. XMLPropStorage holds the file as a small tree of its own (read with QXmlStreamReader,
// no recursion anywhere, so no input can exhaust the stack), reads and sets the values of a window's
// stored-property list by the file's reading rules, and writes the tree back in the file's layout:
// CR LF line ends, two spaces per level, empty-element tags. Everything the program does not know
// survives a rewrite: elements, attributes, text, CDATA sections, comments and processing instructions.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One entry of a stored-property list: a component of the window (the window itself under its own
// name) and one of its properties.
struct StoredProperty
{
    QString component;
    QString property;

    bool operator==(const StoredProperty &) const = default;
};

// One column of a report list as the file holds it; the defaults are those of a newly added column.
struct SessionColumn
{
    enum Alignment { LeftJustify, RightJustify, Center };

    Alignment alignment = LeftJustify;
    bool autoSize = false;
    QString caption;
    int imageIndex = -1;
    int maxWidth = 0; // 0: no limit
    int minWidth = 0; // 0: no limit
    int tag = 0;
    bool visible = true;
    int width = 50;

    bool operator==(const SessionColumn &) const = default;
};

// The main window's values that the file keeps.
struct WindowSession
{
    enum State { Normal, Minimized, Maximized, FullScreen };
    // Which values a restore found in the file.
    enum Value { Height = 0x1, Left = 0x2, Top = 0x4, Width = 0x8, WindowState = 0x10, Columns = 0x20 };

    int height = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    State windowState = Normal;
    QList<SessionColumn> columns; // the file list's, left to right

    bool operator==(const WindowSession &) const = default;
};

// The reading rules for a value found in the file.
namespace SessionValues {
// Blanks and control characters (codes 0 to 32) removed from both ends.
QString trimmed(const QString &value);
// A decimal 32-bit number with an optional sign, after trimming; nothing when the value is anything else
// (also when it does not fit in 32 bits).
std::optional<int> parseInteger(const QString &value);
// The number, or 0 when the value does not parse.
int toInteger(const QString &value);
// The number as toInteger() reads it: 0 is false, every other number true.
bool toBoolean(const QString &value);
// The index of the name that equals the trimmed value without regard to ASCII case, or -1.
int enumerationIndex(const QString &value, const QStringList &names);
} // namespace SessionValues

class XMLPropStorage final
{
public:
    // Limits beyond which a file is not one of ours: it is refused as a whole, like a broken file.
    static constexpr qsizetype maximumFileSize = 4 << 20;
    static constexpr int maximumDepth = 64;
    static constexpr int maximumNodes = 100000;
    // A column count above this (or below 0) counts as one that does not parse.
    static constexpr int maximumColumns = 1000;

    // The main window's stored-property list, as fixed in its design.
    static QString mainSessionProperties();

    // An empty document: the root "CONFIG" alone.
    XMLPropStorage();
    // Reads the file; a missing file gives the empty document. Raises VarnoError when the file cannot
    // be read, is not well-formed XML (with the reader's message), has another root than "CONFIG", holds
    // a document type declaration (entities are never expanded) or passes one of the limits above.
    static XMLPropStorage fromFile(const QString &path);
    static XMLPropStorage fromBytes(const QByteArray &data);

    // A stored-property list split at ";" into its entries, empty ones dropped; an entry without "."
    // is a property of the window `windowName`.
    static QList<StoredProperty> storedProperties(const QString &list, const QString &windowName);

    // Applies the file's values for the properties of `list`, in the list's order, onto `values`, which
    // holds the window's present values; returns the WindowSession::Value bits of what the file gave.
    int restore(const QString &list, WindowSession &values) const;
    // Sets the values of the properties of `list` in the tree; the columns' element is made anew.
    void store(const QString &list, const WindowSession &values);

    // The attribute layer. A path names elements from below the root, joined by "/".
    std::optional<QString> value(const QString &path, const QString &attribute) const;
    // Sets the value (trimmed), creating missing elements along the path after their siblings.
    void setValue(const QString &path, const QString &attribute, const QString &value);
    // Removes the element at the path with everything in it (every element of its name under its parent).
    void deletePath(const QString &path);
    // True once an attribute was added or changed, or an element removed.
    bool isModified() const { return m_modified; }

    // The document in the file's layout, UTF-8 with its XML declaration.
    QByteArray toBytes() const;
    // Writes the document to the file, whole or not at all, when it was modified. Raises VarnoError.
    void saveIfModified(const QString &path) const;

private:
    struct Attribute
    {
        QString name;
        QString value;
    };
    struct Node
    {
        enum Kind : quint8 { Document, Element, Text, CData, Comment, Instruction };
        Kind kind = Element;
        QString name; // an element's name, an instruction's target
        QString text; // text, comment, an instruction's data
        QList<Attribute> attributes;
        QList<int> children;
    };

    int appendNode(int parent, Node node);
    int childElement(int parent, const QString &name) const;
    // The element at the path, or -1; with `create` missing elements are made.
    int element(const QString &path, bool create);
    int findElement(const QString &path) const;
    // The file list's columns under the attribute name `name`: the count on the window's element, the
    // columns' values on an element of that name below it (made anew by a store).
    int restoreColumns(const QString &name, WindowSession &values) const;
    void storeColumns(const QString &name, const WindowSession &values);

    std::vector<Node> m_nodes; // m_nodes[0] is the document; a removed element stays, unreachable
    int m_root = -1;
    bool m_modified = false;
};
