/*
 * Escapes bytes so that they fit on one printed line, and writes error lines that way. printable
 * scans for anything needing an escape and returns its input unchanged when there is nothing;
 * otherwise it decodes the whole to text and encodes it again character by character. printError
 * sends its text through it, so a message holding line ends still takes one line.
 */
#include "cli/printing.h"

#include "core/textbytes.h"

QByteArray printable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789abcdef";
    // Most paths need nothing escaped: printable ASCII and valid UTF-8 without C1 controls stay as they
    // are, without the detour through text.
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype plain = 0;
    while (plain < n) {
        // Eight bytes at a time where all are printable ASCII other than the backslash.
        if (n - plain >= 8) {
            // The length test above keeps the load inside the array. A word that fails is looked
            // at byte by byte below, and the fast path is tried again after each step.
            const quint64 word = ByteWord::load(bytes.constData() + plain);
            if (!ByteWord::anyBelow(word, 0x20) && !ByteWord::anyHigh(word) && !ByteWord::anyEqual(word, '\\') &&
                !ByteWord::anyEqual(word, 0x7F)) {
                plain += 8;
                continue;
            }
        }
        if (s[plain] >= 0x20 && s[plain] < 0x7F && s[plain] != '\\') {
            ++plain;
            continue;
        }
        char32_t u = 0;
        // Length 0 stands for an ASCII byte that needs escaping or for invalid UTF-8. The bytes C2
        // 85 decode to 0x85, a C1 control, and stop the scan; C2 A0 passes.
        const int length = s[plain] >= 0x80 ? utf8SequenceAt(s + plain, n - plain, &u) : 0;
        if (length == 0 || u < 0xA0)
            break;
        plain += length;
    }
    if (plain == n)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 8);
    // Starts over from the first byte, not from where the scan stopped.
    const QString text = bytesToText(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) { // a byte that is not UTF-8
            // The low byte is the original one: 0xDCFF gives 0xFF, printed as "\xff".
            const int b = int(u - 0xDC00);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        // Doubled so that a real backslash followed by "n" can be told from an escaped line end.
        if (u == '\\') {
            out += "\\\\";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else if (QChar::category(u) == QChar::Other_Control) { // C1 controls steer terminals too
            out += "\\u" + QByteArray::number(uint(u), 16).rightJustified(4, '0');
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // UTF-8 is written by hand from here on: U+00E9 gives the bytes C3 A9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

void printError(std::FILE *err, const QString &text)
{
    const QByteArray line = "varno: " + printable(textToBytes(text)) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), err);
}
