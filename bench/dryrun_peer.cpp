// The limit for `varno --batch --dry-run`: a plain C++ program (no Qt) that does what the dry run's
// lines need and nothing else. It reads the rules file and the list of paths (one per line), and for
// each path finds the first rule whose mask matches, by the same algorithm as Varno's CompiledMask (a
// mask parsed once into one-byte elements cut into segments at the stars; the first segment at the
// start, the last at the end, each one between at its leftmost place; ASCII letters folded; a mask
// that ends in a literal byte tried at the text's last byte first), then looks at the file (lstat)
// and, when a rule took it, at its name in the rule's folder (lstat), and prints the line the dry run
// prints, through stdio's buffer:
//
//   would-move<TAB>number<TAB>mask<TAB>folder<TAB>path     (a rule's folder without that name)
//   would-skip<TAB>...<TAB>path<TAB>"folder/name" already exists
//   no-rule<TAB>-<TAB>-<TAB>-<TAB>path
//   missing<TAB>-<TAB>-<TAB>-<TAB>path                     (nothing there)
//
// Fields are escaped as the program escapes them where a path holds a control character, a backslash
// or bytes that are not UTF-8 (the benchmark's paths hold UTF-8 names and spaces, none of those).
// Rules are taken as "number;mask;folder;flag;" with absolute folders and no options beyond the flag.
//
//   dryrun_peer RULES-FILE LIST-FILE

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

std::uint8_t fold(std::uint8_t b)
{
    return b >= 'a' && b <= 'z' ? std::uint8_t(b - 'a' + 'A') : b;
}

// A mask, parsed once.
class Mask
{
public:
    explicit Mask(std::string_view mask)
    {
        m_segments.push_back({0, 0});
        bool afterStar = false;
        for (size_t i = 0; i < mask.size();) {
            const std::uint8_t c = std::uint8_t(mask[i++]);
            if (c == '*') {
                if (!afterStar) {
                    m_segments.back().length = m_elements.size() - m_segments.back().first;
                    m_segments.push_back({m_elements.size(), 0});
                }
                afterStar = true;
                continue;
            }
            afterStar = false;
            Element e{};
            if (c == '?') {
                e.kind = Element::AnyOne;
            } else if (c == '[') {
                e.kind = Element::Set;
                e.set = std::uint32_t(m_sets.size());
                Set &set = m_sets.emplace_back();
                bool negated = false;
                if (i < mask.size() && mask[i] == '!') {
                    negated = true;
                    ++i;
                }
                std::uint8_t lower = 0;
                while (i < mask.size() && mask[i] != ']') {
                    const std::uint8_t m = fold(std::uint8_t(mask[i++]));
                    if (m == '-' && i < mask.size()) {
                        const std::uint8_t upper = fold(std::uint8_t(mask[i++]));
                        for (unsigned b = lower; b <= upper; ++b)
                            set.add(std::uint8_t(b));
                    } else {
                        lower = m;
                        set.add(m);
                    }
                }
                ++i; // the "]"
                for (unsigned b = 'A'; b <= 'Z'; ++b) {
                    if (set.contains(std::uint8_t(b)))
                        set.add(std::uint8_t(b - 'A' + 'a'));
                }
                if (negated) {
                    for (std::uint64_t &w : set.bits)
                        w = ~w;
                }
            } else {
                e.kind = Element::Literal;
                e.byte = fold(c);
            }
            m_elements.push_back(e);
        }
        m_segments.back().length = m_elements.size() - m_segments.back().first;
        if (m_segments.back().length > 0 && m_elements.back().kind == Element::Literal)
            m_lastByte = m_elements.back().byte;
    }

    bool matches(const std::uint8_t *text, size_t size) const
    {
        // As CompiledMask: a mask that ends in a literal byte is tried there first.
        if (m_lastByte >= 0 && (size < m_elements.size() || fold(text[size - 1]) != m_lastByte))
            return false;
        if (m_segments.size() == 1)
            return size == m_elements.size() && at(m_segments[0], text);
        if (size < m_elements.size())
            return false;
        const Segment &first = m_segments.front();
        const Segment &last = m_segments.back();
        const size_t end = size - last.length;
        if (!at(last, text + end) || !at(first, text))
            return false;
        size_t pos = first.length;
        for (size_t k = 1; k + 1 < m_segments.size(); ++k) {
            const Segment &segment = m_segments[k];
            const size_t limit = end - segment.length;
            const Element &lead = m_elements[segment.first];
            if (lead.kind == Element::Literal) {
                for (; pos <= limit; ++pos) {
                    if (fold(text[pos]) == lead.byte && at(segment, text + pos))
                        break;
                }
            } else {
                while (pos <= limit && !at(segment, text + pos))
                    ++pos;
            }
            if (pos > limit)
                return false;
            pos += segment.length;
        }
        return true;
    }

private:
    struct Set
    {
        std::uint64_t bits[4] = {};
        bool contains(std::uint8_t b) const { return (bits[b >> 6] >> (b & 63)) & 1U; }
        void add(std::uint8_t b) { bits[b >> 6] |= std::uint64_t(1) << (b & 63); }
    };
    struct Element
    {
        enum Kind : std::uint8_t { Literal, AnyOne, Set } kind;
        std::uint8_t byte;
        std::uint32_t set;
    };
    struct Segment
    {
        size_t first;
        size_t length;
    };

    bool at(const Segment &segment, const std::uint8_t *text) const
    {
        for (size_t i = 0; i < segment.length; ++i) {
            const Element &e = m_elements[segment.first + i];
            if (e.kind == Element::Literal ? fold(text[i]) != e.byte : e.kind == Element::Set && !m_sets[e.set].contains(text[i]))
                return false;
        }
        return true;
    }

    std::vector<Element> m_elements;
    std::vector<Set> m_sets;
    std::vector<Segment> m_segments;
    int m_lastByte = -1;
};

struct Rule
{
    std::string number, mask, folder;
    Mask compiled;
};

std::string readAll(const char *path)
{
    std::string data;
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(2);
    }
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        data.append(buffer, got);
    std::fclose(f);
    return data;
}

// Lines ended by '\n' (a '\r' before it dropped), empty ones skipped.
std::vector<std::string_view> linesOf(const std::string &data)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        std::string_view line(data.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// As Varno's printable(): ASCII controls, backslash and bytes that are not UTF-8 escaped, C1 controls
// as \u00XX; anything else as it stands.
void putField(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    bool plain = true;
    for (char c : bytes)
        plain = plain && c >= 0x20 && c < 0x7F && c != '\\';
    if (plain) {
        fwrite_unlocked(bytes.data(), 1, bytes.size(), stdout);
        return;
    }
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const std::uint8_t c = p[i];
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t u = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            u = (u << 6) | (p[i + k] & 0x3F);
        }
        valid = valid && !(length == 2 && u < 0x80) && !(length == 3 && u < 0x800) && !(length == 4 && u < 0x10000) &&
                u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
        if (!valid) {
            std::printf("\\x%c%c", hex[c >> 4], hex[c & 15]);
            ++i;
            continue;
        }
        if (u == '\\')
            fputs_unlocked("\\\\", stdout);
        else if (u == '\n')
            fputs_unlocked("\\n", stdout);
        else if (u == '\t')
            fputs_unlocked("\\t", stdout);
        else if (u < 0x20 || u == 0x7F)
            std::printf("\\x%c%c", hex[u >> 4], hex[u & 15]);
        else if (u >= 0x80 && u < 0xA0)
            std::printf("\\u%04x", unsigned(u));
        else
            fwrite_unlocked(p + i, 1, length, stdout);
        i += length;
    }
}

void putLine(const char *outcome, const Rule *rule, std::string_view path, std::string_view extra = {})
{
    fputs_unlocked(outcome, stdout);
    if (rule) {
        fputc_unlocked('\t', stdout);
        putField(rule->number);
        fputc_unlocked('\t', stdout);
        putField(rule->mask);
        fputc_unlocked('\t', stdout);
        putField(rule->folder);
    } else {
        fputs_unlocked("\t-\t-\t-", stdout);
    }
    fputc_unlocked('\t', stdout);
    putField(path);
    if (!extra.empty()) {
        fputc_unlocked('\t', stdout);
        putField(extra);
    }
    fputc_unlocked('\n', stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dryrun_peer RULES-FILE LIST-FILE\n");
        return 2;
    }
    // Written in 64 KiB blocks, as varno --batch writes into a file or a pipe.
    static char outBuffer[64 * 1024];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    const std::string rulesData = readAll(argv[1]);
    std::vector<Rule> rules;
    for (std::string_view line : linesOf(rulesData)) {
        std::string_view fields[3];
        for (std::string_view &field : fields) {
            const size_t semicolon = std::min(line.find(';'), line.size());
            field = line.substr(0, semicolon);
            line.remove_prefix(std::min(semicolon + 1, line.size()));
        }
        rules.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), Mask(fields[1])});
    }
    const std::string listData = readAll(argv[2]);
    const std::vector<std::string_view> paths = linesOf(listData);

    std::string target;
    int moved = 0;
    for (std::string_view view : paths) {
        const std::string path(view); // for the system calls, ended by NUL
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(path.data());
        const Rule *rule = nullptr;
        for (const Rule &r : rules) {
            if (r.compiled.matches(bytes, path.size())) {
                rule = &r;
                break;
            }
        }
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            putLine(errno == ENOENT ? "missing" : rule ? "would-fail" : "no-rule", nullptr, path);
            continue;
        }
        if (!rule) {
            putLine("no-rule", nullptr, path);
            continue;
        }
        target = rule->folder;
        if (target.empty() || target.back() != '/')
            target += '/';
        target.append(path, path.rfind('/') + 1);
        if (::lstat(target.c_str(), &st) == 0) {
            putLine("would-skip", rule, path, '"' + target + "\" already exists");
        } else {
            putLine("would-move", rule, path);
            ++moved;
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%d would move, %zu paths\n", moved, paths.size());
    return 0;
}
