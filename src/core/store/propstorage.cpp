/*
 * Loads an XML session file into a flat array of nodes, reads and changes attribute values by
 * element path, and writes the document out again. Nodes refer to their children by index, with
 * the document at index 0, so growing the array breaks no link, though it does invalidate
 * references to nodes. Above this, restore() and store() take a list of property names and move
 * values between the document and a WindowSession through tables of rules, one rule for a record's
 * field; the file list's columns take a path of their own. Changes set a flag, and
 * saveIfModified() writes nothing without it. Input over the limits, with a document type or with
 * a wrong root element is refused with VarnoError.
 */
#include "core/store/propstorage.h"

#include "core/decimal.h"
#include "core/errors.h"
#include "core/store/saveutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <iterator>
#include <type_traits>

namespace {

// The main window's names in the file: its own name, and the element path formed by its chain of owners
// (the window "fMain", owned by the application object, which has no name and is of class TApplication).
const QString windowName = QStringLiteral("fMain");
// Paths start below the root element, so "CONFIG" is not part of them.
const QString rootPath = QStringLiteral("TApplication/fMain");
const QString rootElementName = QStringLiteral("CONFIG");
const QString listName = QStringLiteral("ListFiles");
const QString columnsName = QStringLiteral("Columns");

// The order must follow WindowSession::State: a name's index is cast to the enumeration when read,
// and the value is used as index when written.
const QStringList stateNames = {QStringLiteral("wsNormal"), QStringLiteral("wsMinimized"),
                                QStringLiteral("wsMaximized"), QStringLiteral("wsFullScreen")};
// The order must follow SessionColumn::Alignment, for the same reason.
const QStringList alignmentNames = {QStringLiteral("taLeftJustify"), QStringLiteral("taRightJustify"),
                                    QStringLiteral("taCenter")};

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

char16_t asciiLower(char16_t c)
{
    // Folds the letters A to Z and nothing else, so matching a name does not depend on the user's
    // locale.
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// XML's characters: tab, line feed, carriage return, and Unicode from U+0020 without the surrogates
// (unless paired), U+FFFE and U+FFFF. The reader lets some others through (control characters in names,
// lone surrogates from a decoder), which the writer could not write back as they were.
bool isXmlText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        // The low half of a proper pair is skipped together with its high half further down, so
        // one met here stands alone.
        if (c == 0xFFFE || c == 0xFFFF || QChar::isLowSurrogate(c))
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 == text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
        }
    }
    return true;
}

// Translates at run time a message that its callers merely mark with QT_TRANSLATE_NOOP, so the
// marked literal has to reach this function unchanged.
[[noreturn]] void refuse(const char *message)
{
    throw VarnoError(QCoreApplication::translate("Varno", message));
}

// In attribute values the layout's seven escapes; in text the markup characters and CR, which a reader
// would otherwise turn into LF.
void appendEscaped(QString &out, const QString &text, bool attribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'\r':
            out += QLatin1String("&#xD;");
            break;
        case u'"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        // An XML reader turns a raw tab or line feed in an attribute value into a space, so there
        // they are written as character references; in text they survive as they are.
        case u'\t':
            out += attribute ? QLatin1String("&#x9;") : QLatin1String("\t");
            break;
        case u'\n':
            out += attribute ? QLatin1String("&#xA;") : QLatin1String("\n");
            break;
        default:
            out += c;
        }
    }
}

} // namespace

// --- reading rules ----------------------------------------------------------------------------------

QString SessionValues::trimmed(const QString &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && isBlank(value[begin]))
        ++begin;
    while (end > begin && isBlank(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

std::optional<int> SessionValues::parseInteger(const QString &value)
{
    return parseDecimal<int>(trimmed(value));
}

// Text that is no number, the empty one included, gives 0. Where that has to be told from a real
// 0, parseInteger() is the one to call, as restoreColumns() does for the count.
int SessionValues::toInteger(const QString &value)
{
    return parseInteger(value).value_or(0);
}

bool SessionValues::toBoolean(const QString &value)
{
    // Any number but 0 is true. A word such as "true" is no number, so it reads as 0 and gives
    // false.
    return toInteger(value) != 0;
}

int SessionValues::enumerationIndex(const QString &value, const QStringList &names)
{
    const QString text = trimmed(value);
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        // With equal lengths settled first, one index serves both texts in the loop below without
        // running past either.
        if (name.size() != text.size())
            continue;
        qsizetype at = 0;
        while (at < text.size() && asciiLower(text[at].unicode()) == asciiLower(name[at].unicode()))
            ++at;
        if (at == text.size())
            return i;
    }
    return -1;
}

// --- the document -----------------------------------------------------------------------------------

QString XMLPropStorage::mainSessionProperties()
{
    // Names without a dot are the window's own; "ListFiles.Columns" is a component and its
    // property, which storedProperties() takes apart.
    return QStringLiteral("Height;Left;ListFiles.Columns;Top;Width;WindowState");
}

XMLPropStorage::XMLPropStorage()
{
    // The document node has to be the first one: index 0 is what the parser, the writer and the
    // root below take as the top of the tree.
    m_nodes.push_back(Node{Node::Document, {}, {}, {}, {}});
    Node root;
    root.name = rootElementName;
    m_root = appendNode(0, std::move(root));
}

XMLPropStorage XMLPropStorage::fromFile(const QString &path)
{
    // A missing file gives the empty document with just its root element, and the first save
    // creates the file.
    if (!QFileInfo::exists(path))
        return XMLPropStorage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VarnoError(
            QCoreApplication::translate("Varno", "Unable to read \"%1\": %2").arg(path, file.errorString()));
    // Read no more than the limit allows: the file may be huge, or endless.
    const QByteArray data = file.read(qMin(file.size(), qint64(maximumFileSize)) + 1);
    if (file.error() != QFileDevice::NoError)
        throw VarnoError(
            QCoreApplication::translate("Varno", "Unable to read \"%1\": %2").arg(path, file.errorString()));
    return fromBytes(data);
}

XMLPropStorage XMLPropStorage::fromBytes(const QByteArray &data)
{
    // This also covers fromFile(), which reads at most one byte beyond the limit, just enough to
    // fail here.
    if (data.size() > maximumFileSize)
        refuse(QT_TRANSLATE_NOOP("Varno", "XML file is too large"));
    XMLPropStorage doc;
    // Keeps the document node and drops the root that the constructor made, since the file brings
    // its own; m_root stays -1 until one is found after the loop.
    doc.m_nodes.resize(1);
    doc.m_nodes[0].children.clear();
    doc.m_root = -1;

    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false); // prefixes and xmlns attributes are kept as written
    // The indexes of the elements now open, innermost last. The document lies at the bottom, so
    // back() is the parent of whatever comes next.
    std::vector<int> open{0};
    const auto add = [&doc, &open](Node node) {
        // Names, texts and attributes are checked before the node joins the tree, so what the
        // document holds can be written back as XML.
        bool valid = isXmlText(node.name) && isXmlText(node.text);
        for (qsizetype i = 0; valid && i < node.attributes.size(); ++i)
            valid = isXmlText(node.attributes[i].name) && isXmlText(node.attributes[i].value);
        if (!valid)
            refuse(QT_TRANSLATE_NOOP("Varno", "XML file holds characters that XML does not allow"));
        return doc.appendNode(open.back(), std::move(node));
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // When the nth nested element starts, the stack holds n entries, the document and n -
            // 1 elements, so exactly maximumDepth levels are let through.
            if (open.size() > size_t(maximumDepth))
                refuse(QT_TRANSLATE_NOOP("Varno", "XML file is nested too deeply"));
            Node node;
            node.name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            node.attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute &a : attributes)
                node.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            // The element becomes the parent for what follows until its end tag pops it.
            open.push_back(add(std::move(node)));
            break;
        }
        case QXmlStreamReader::EndElement:
            // The reader reports an end just for an element it has started, so the document entry
            // stays at the bottom.
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace alone is layout, which the writer makes anew.
            if (!reader.isWhitespace()) {
                Node node;
                node.kind = reader.isCDATA() ? Node::CData : Node::Text;
                node.text = reader.text().toString();
                add(std::move(node));
            }
            break;
        case QXmlStreamReader::Comment: {
            Node node;
            node.kind = Node::Comment;
            node.text = reader.text().toString();
            add(std::move(node));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            Node node;
            node.kind = Node::Instruction;
            node.name = reader.processingInstructionTarget().toString();
            node.text = reader.processingInstructionData().toString();
            add(std::move(node));
            break;
        }
        case QXmlStreamReader::DTD:
            // Ours never has one; refusing it means no entity is ever declared, let alone expanded.
            refuse(QT_TRANSLATE_NOOP("Varno", "XML file has a document type declaration"));
        default:
            break;
        }
        // Checked after each token, so a small file made of very many tiny nodes is stopped while
        // it is read and not after it has filled the memory.
        if (doc.m_nodes.size() > size_t(maximumNodes))
            refuse(QT_TRANSLATE_NOOP("Varno", "XML file has too many nodes"));
    }
    // A syntax error ends the loop like the end of the data does, so it has to be asked for here;
    // the half-built document is then dropped.
    if (reader.hasError())
        throw VarnoError(QCoreApplication::translate("Varno", "XML error at line %1, column %2: %3")
                             .arg(reader.lineNumber())
                             .arg(reader.columnNumber())
                             .arg(reader.errorString()));
    // Comments and instructions may stand beside the root element at the top. The error check
    // above has made sure that there is no second element there.
    for (const int child : std::as_const(doc.m_nodes[0].children)) {
        if (doc.m_nodes[size_t(child)].kind == Node::Element)
            doc.m_root = child;
    }
    // The test for -1 comes first, as it would otherwise be used as an index.
    if (doc.m_root < 0 || doc.m_nodes[size_t(doc.m_root)].name != rootElementName)
        refuse(QT_TRANSLATE_NOOP("Varno", "XML file has wrong root element name"));
    return doc;
}

int XMLPropStorage::appendNode(int parent, Node node)
{
    const int index = int(m_nodes.size());
    // Adding a node may move the array, so the parent is looked up by its index afterwards and
    // callers must not hold a Node reference across this call.
    m_nodes.push_back(std::move(node));
    m_nodes[size_t(parent)].children.append(index);
    return index;
}

int XMLPropStorage::childElement(int parent, const QString &name) const
{
    for (const int child : m_nodes[size_t(parent)].children) {
        const Node &node = m_nodes[size_t(child)];
        if (node.kind == Node::Element && node.name == name)
            return child;
    }
    return -1;
}

// An empty path gives the root element itself, which deletePath() uses for a name without a slash.
// Where several elements share a name, the first is followed.
int XMLPropStorage::findElement(const QString &path) const
{
    int at = m_root;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = childElement(at, name);
        if (at < 0)
            return -1;
    }
    return at;
}

// Follows the path like findElement(), but with create set adds each missing step as an empty
// element. It does not mark the document as changed; its callers do so when they set attributes.
int XMLPropStorage::element(const QString &path, bool create)
{
    int at = m_root;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        int next = childElement(at, name);
        if (next < 0) {
            if (!create)
                return -1;
            Node node;
            node.name = name;
            next = appendNode(at, std::move(node));
        }
        at = next;
    }
    return at;
}

// No value means that the element or the attribute is missing; an attribute that is there but
// empty gives an empty text.
std::optional<QString> XMLPropStorage::value(const QString &path, const QString &attribute) const
{
    const int at = findElement(path);
    if (at < 0)
        return std::nullopt;
    for (const Attribute &a : m_nodes[size_t(at)].attributes) {
        if (a.name == attribute)
            return a.value;
    }
    return std::nullopt;
}

void XMLPropStorage::setValue(const QString &path, const QString &attribute, const QString &value)
{
    const QString text = SessionValues::trimmed(value);
    // The reference is taken after element() may have enlarged the array, and no node is added
    // while it is in use.
    Node &node = m_nodes[size_t(element(path, true))];
    for (Attribute &a : node.attributes) {
        if (a.name == attribute) {
            // Setting the value that is already there does not mark the document as changed, so on
            // its own it causes no write.
            if (a.value != text) {
                a.value = text;
                m_modified = true;
            }
            return;
        }
    }
    node.attributes.append({attribute, text});
    m_modified = true;
}

void XMLPropStorage::deletePath(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    // For "TApplication/fMain/ListFiles_Columns" the parent is "TApplication/fMain" and the name
    // is the rest after the last slash.
    const int parent = findElement(cut < 0 ? QString() : path.left(cut));
    if (parent < 0)
        return;
    // Every element of that name goes: a second one would otherwise be read in place of a new one.
    const QString name = path.mid(cut + 1);
    // Takes out just the links. The nodes stay in the array, so the other indexes remain right,
    // and the writer, which follows the links from the document, no longer reaches them.
    const qsizetype removed = m_nodes[size_t(parent)].children.removeIf([&](int child) {
        const Node &node = m_nodes[size_t(child)];
        return child != m_root && node.kind == Node::Element && node.name == name;
    });
    if (removed > 0)
        m_modified = true;
}

// Walks the tree with a stack of its own instead of calling itself. A frame is visited once for
// each child and once more to write the closing tag.
QByteArray XMLPropStorage::toBytes() const
{
    static const QLatin1String lineEnd("\r\n");
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + lineEnd;
    const auto indent = [&out](int depth) { out += QString(qsizetype(depth) * 2, QLatin1Char(' ')); };

    // An element whose content holds text is written on one line as it stands, so that no layout is
    // added to its text; elsewhere every node has a line of its own.
    struct Frame
    {
        int node;
        // Position in the node's list of children of the one to write next.
        qsizetype next;
        int depth;
        // The children are written without indent or line ends.
        bool inlineContent;
        // The element itself stands inside such content, so no line end may follow its closing
        // tag.
        bool inlineSelf;
    };
    // The document starts at depth -1, which puts the root element at depth 0, without indent.
    std::vector<Frame> stack{{0, 0, -1, false, false}};
    while (!stack.empty()) {
        // A copy, because push_back() further down may move the stack's frames; the step to the
        // next child therefore has to be made on the stack itself.
        const Frame frame = stack.back();
        const Node &parent = m_nodes[size_t(frame.node)];
        if (frame.next == parent.children.size()) {
            stack.pop_back();
            // The document has no tag to close; popping it ends the loop.
            if (parent.kind != Node::Element)
                continue;
            if (!frame.inlineContent)
                indent(frame.depth);
            out += QLatin1String("</") + parent.name + QLatin1Char('>');
            if (!frame.inlineSelf)
                out += lineEnd;
            continue;
        }
        ++stack.back().next;
        const Node &node = m_nodes[size_t(parent.children[frame.next])];
        const int depth = frame.depth + 1;
        const bool inlined = frame.inlineContent;
        if (!inlined)
            indent(depth);
        switch (node.kind) {
        case Node::Text:
            appendEscaped(out, node.text, false);
            break;
        case Node::CData:
            out += QLatin1String("<![CDATA[") + node.text + QLatin1String("]]>");
            break;
        case Node::Comment:
            out += QLatin1String("<!--") + node.text + QLatin1String("-->");
            break;
        case Node::Instruction:
            out += QLatin1String("<?") + node.name;
            if (!node.text.isEmpty())
                out += QLatin1Char(' ') + node.text;
            out += QLatin1String("?>");
            break;
        case Node::Element: {
            out += QLatin1Char('<') + node.name;
            for (const Attribute &a : node.attributes) {
                out += QLatin1Char(' ') + a.name + QLatin1String("=\"");
                appendEscaped(out, a.value, true);
                out += QLatin1Char('"');
            }
            if (node.children.isEmpty()) {
                out += QLatin1String("/>");
                break;
            }
            out += QLatin1Char('>');
            // Once content is inline, everything below it is too: <a>x<b><c/></b></a> comes out on
            // one line, although b itself holds no text.
            bool hasText = inlined;
            for (qsizetype i = 0; i < node.children.size() && !hasText; ++i) {
                const Node::Kind kind = m_nodes[size_t(node.children[i])].kind;
                hasText = kind == Node::Text || kind == Node::CData;
            }
            if (!hasText)
                out += lineEnd;
            stack.push_back({parent.children[frame.next], 0, depth, hasText, inlined});
            // Skips the line end below, which for an element with children is written after its
            // closing tag.
            continue;
        }
        case Node::Document:
            break;
        }
        if (!inlined)
            out += lineEnd;
    }
    return out.toUtf8();
}

// Without a change made by setValue(), deletePath() or storeColumns() the file is left alone, and
// a missing one is not created.
void XMLPropStorage::saveIfModified(const QString &path) const
{
    if (m_modified)
        writeFileAtomically(path, toBytes());
}

// --- the stored properties -------------------------------------------------------------------------

namespace {

// The names of an enumeration's values, in the order of its values.
const QStringList &namesOf(WindowSession::State)
{
    return stateNames;
}

// The argument serves just to pick the overload by its type; its value is not looked at.
const QStringList &namesOf(SessionColumn::Alignment)
{
    return alignmentNames;
}

// Splits the type of a pointer to member into record and field type, so that a rule needs nothing
// but the pointer: &SessionColumn::caption gives SessionColumn and QString.
template <typename> struct FieldOf;
template <typename Record, typename Type> struct FieldOf<Type Record::*>
{
    using RecordType = Record;
    using ValueType = Type;
};
template <auto field> using RecordOf = typename FieldOf<decltype(field)>::RecordType;
template <auto field> using ValueOf = typename FieldOf<decltype(field)>::ValueType;

// One value the file keeps for a record (the window, one column): the property's name and how its text
// is read and written, which follows from the type of the record's field. `read` returns false when the
// text leaves the value as it was (an enumeration's unknown name).
template <typename Record> struct ValueRule
{
    QLatin1String name;
    int given; // the WindowSession::Value bit a restore reports for it
    bool (*read)(const QString &text, Record &record);
    QString (*write)(const Record &record);
};

// The field's type selects the conversion when the program is built. A field that is no bool, int,
// QString or enumeration fails the static_assert, so a new kind of field needs a branch here and
// in writeField().
template <auto field> bool readField(const QString &text, RecordOf<field> &record)
{
    using namespace SessionValues;
    using Type = ValueOf<field>;
    if constexpr (std::is_same_v<Type, bool>) {
        record.*field = toBoolean(text);
    } else if constexpr (std::is_same_v<Type, int>) {
        record.*field = toInteger(text);
    } else if constexpr (std::is_same_v<Type, QString>) {
        record.*field = trimmed(text);
    } else {
        static_assert(std::is_enum_v<Type>);
        // Blanks and case are ignored: " WSMAXIMIZED " finds index 2, which becomes the state with
        // the value 2.
        const int index = enumerationIndex(text, namesOf(Type()));
        if (index < 0)
            return false;
        record.*field = Type(index);
    }
    return true;
}

template <auto field> QString writeField(const RecordOf<field> &record)
{
    using Type = ValueOf<field>;
    const Type &value = record.*field;
    if constexpr (std::is_same_v<Type, bool>) {
        return value ? QStringLiteral("1") : QStringLiteral("0");
    } else if constexpr (std::is_same_v<Type, int>) {
        return QString::number(value);
    } else if constexpr (std::is_same_v<Type, QString>) {
        return SessionValues::trimmed(value);
    } else {
        static_assert(std::is_enum_v<Type>);
        const QStringList &names = namesOf(value);
        // A value outside the list is written as the first name instead of reading past the end.
        return names.value(int(value), names[0]);
    }
}

// Column rules leave `given` at 0, because restoreColumns() reports the Columns bit itself.
template <auto field> ValueRule<RecordOf<field>> rule(const char *name, int given = 0)
{
    // The two function pointers hide the field's type, so rules for numbers, texts and
    // enumerations fit into one table.
    return {QLatin1String(name), given, &readField<field>, &writeField<field>};
}

// The main window's own values.
const ValueRule<WindowSession> windowRules[] = {
    rule<&WindowSession::height>("Height", WindowSession::Height),
    rule<&WindowSession::left>("Left", WindowSession::Left),
    rule<&WindowSession::top>("Top", WindowSession::Top),
    rule<&WindowSession::width>("Width", WindowSession::Width),
    rule<&WindowSession::windowState>("WindowState", WindowSession::WindowState),
};

// A column's values in alphabetical order, the order in which they are set.
const ValueRule<SessionColumn> columnRules[] = {
    rule<&SessionColumn::alignment>("Alignment"),
    rule<&SessionColumn::autoSize>("AutoSize"),
    rule<&SessionColumn::caption>("Caption"),
    rule<&SessionColumn::imageIndex>("ImageIndex"),
    rule<&SessionColumn::maxWidth>("MaxWidth"),
    rule<&SessionColumn::minWidth>("MinWidth"),
    rule<&SessionColumn::tag>("Tag"),
    rule<&SessionColumn::visible>("Visible"),
    rule<&SessionColumn::width>("Width"),
};

// The rule of a value of the window itself, or none.
const ValueRule<WindowSession> *windowRule(const StoredProperty &p)
{
    if (p.component != windowName)
        return nullptr;
    for (const ValueRule<WindowSession> &r : windowRules) {
        if (p.property == r.name)
            return &r;
    }
    return nullptr;
}

// The file list's columns, a collection of its own: a count on the window and each column's values
// on one element.
bool isColumns(const StoredProperty &p)
{
    return p.component == listName && p.property == columnsName;
}

QString itemAttribute(int index, const ValueRule<SessionColumn> &rule)
{
    // Column 0's width, for example, is the attribute "Item0_Width". Reading and writing both
    // build the name here, so they cannot drift apart.
    return QStringLiteral("Item") + QString::number(index) + QLatin1Char('_') + rule.name;
}

} // namespace

// "Height;ListFiles.Columns" with the window "fMain" gives {fMain, Height} and {ListFiles,
// Columns}. Empty entries are dropped, and blanks around the parts are trimmed.
QList<StoredProperty> XMLPropStorage::storedProperties(const QString &list, const QString &windowName)
{
    QList<StoredProperty> result;
    for (const QString &entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype dot = entry.indexOf(QLatin1Char('.'));
        if (dot < 0)
            result.append({SessionValues::trimmed(windowName), SessionValues::trimmed(entry)});
        else
            result.append({SessionValues::trimmed(entry.left(dot)), SessionValues::trimmed(entry.mid(dot + 1))});
    }
    return result;
}

// Lays the file's values over those already in `values` and returns the bits of what the file
// gave. Whatever the file lacks keeps its value, so the caller fills in the defaults first.
int XMLPropStorage::restore(const QString &list, WindowSession &values) const
{
    int given = 0;
    for (const StoredProperty &p : storedProperties(list, windowName)) {
        // The attribute carries the component in its name, as in "fMain_Height", because the
        // window's values and the column count lie on the same element.
        const QString name = p.component + QLatin1Char('_') + p.property;
        if (isColumns(p)) {
            given |= restoreColumns(name, values);
        } else if (const ValueRule<WindowSession> *r = windowRule(p)) {
            const std::optional<QString> text = value(rootPath, name);
            // The bit is set just when the text was taken: an unknown state name leaves both the
            // value and the result as they were.
            if (text && r->read(*text, values))
                given |= r->given;
        }
    }
    return given;
}

int XMLPropStorage::restoreColumns(const QString &name, WindowSession &values) const
{
    int given = 0;
    // The present number of columns stands when the count is missing, no number, negative or above
    // maximumColumns.
    qsizetype count = values.columns.size();
    if (const std::optional<QString> text = value(rootPath, name + QLatin1String(".Count"))) {
        const std::optional<int> n = SessionValues::parseInteger(*text);
        if (n && *n >= 0 && *n <= maximumColumns)
            count = *n;
    }
    if (count != values.columns.size()) {
        // A different count replaces the whole list with fresh columns, so nothing of the earlier
        // ones shows through. With an equal count the columns stay, and the stored attributes go
        // over them one by one.
        values.columns = QList<SessionColumn>(count);
        given |= WindowSession::Columns;
    }
    const int at = findElement(rootPath + QLatin1Char('/') + name);
    if (at < 0)
        return given;
    // Every column asks for nine names, so the attributes go into a hash once instead of being
    // searched from the start for each.
    QHash<QString, QString> attributes;
    for (const Attribute &a : m_nodes[size_t(at)].attributes)
        attributes.insert(a.name, a.value);
    for (int i = 0; i < count; ++i) {
        for (const ValueRule<SessionColumn> &r : columnRules) {
            const auto found = attributes.constFind(itemAttribute(i, r));
            if (found == attributes.cend())
                continue;
            // Any value of a column counts as given, even one that leaves it as it was.
            given |= WindowSession::Columns;
            r.read(*found, values.columns[i]);
        }
    }
    return given;
}

// Properties in the list that are neither the columns nor a known value of the window are skipped,
// as restore() does.
void XMLPropStorage::store(const QString &list, const WindowSession &values)
{
    for (const StoredProperty &p : storedProperties(list, windowName)) {
        const QString name = p.component + QLatin1Char('_') + p.property;
        if (isColumns(p))
            storeColumns(name, values);
        else if (const ValueRule<WindowSession> *r = windowRule(p))
            setValue(rootPath, name, r->write(values));
    }
}

void XMLPropStorage::storeColumns(const QString &name, const WindowSession &values)
{
    // The old element goes first, or attributes of columns that no longer exist would stay: after
    // a change from four columns to three, "Item3_Width" would still be there.
    deletePath(rootPath + QLatin1Char('/') + name);
    setValue(rootPath, name + QLatin1String(".Count"), QString::number(values.columns.size()));
    // Without columns the count "0" says it all, and no empty element is made.
    if (values.columns.isEmpty())
        return;
    // The element is new, its attributes all different: appended without looking them up.
    Node &node = m_nodes[size_t(element(rootPath + QLatin1Char('/') + name, true))];
    // Nine rules for each column: three columns need room for 27 attributes.
    node.attributes.reserve(values.columns.size() * qsizetype(std::size(columnRules)));
    for (int i = 0; i < values.columns.size(); ++i) {
        for (const ValueRule<SessionColumn> &r : columnRules)
            node.attributes.append({itemAttribute(i, r), r.write(values.columns[i])});
    }
    // The attributes were added past setValue(), so the change has to be marked here. Otherwise it
    // could be lost when there was no old element to delete and the count stayed the same.
    m_modified = true;
}
