// Link harvesting from the link-harvest browser into the link list.
#include "collect/harvest.h"

#include "base/address.h"
#include "base/bytes.h"
#include "base/listtext.h"
#include "net/httpclient.h"
#include "state/appcontext.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

const std::string kNoSiteMessage = bytes::gbk(u8"先设置采集的网站");

// Answers "does the list text contain this address anywhere" (a plain substring test)
// without scanning the whole text for most links: a bit set of the text's 8-byte pieces
// proves most new addresses absent; the sorted lines, and the sorted reversed lines, find
// an address that is a line, begins one or ends one (".../1.htm" in ".../1.html"); only
// what is left is searched for in the text.
class LinkListIndex {
public:
    explicit LinkListIndex(const BoundText& list) : m_list(list) {}

    bool contains(const std::string& address) {
        const std::string& text = m_list.get();
        // Rebuilt when the list changed behind the harvest's back, or has grown so much
        // that the bit set is filling up.
        if (!m_built || m_revision != m_list.revision() || text.size() > m_bits.size() * 64) rebuild();
        if (address.size() < kPiece || address.find_first_of("\r\n") != std::string::npos)
            return search(text, address);
        if (beginsALine(m_lines, address) || beginsALine(m_reversedLines, reversed(address))) return true;
        std::uint64_t piece = 0;
        for (size_t i = 0; i < address.size(); ++i) {
            piece = (piece << 8) | std::uint8_t(address[i]);
            if (i + 1 >= kPiece && !hasPiece(piece)) return false;
        }
        return search(text, address);
    }

    // The harvest has just appended this line; nothing else changed the list since contains().
    void added(const std::string& line) {
        const std::string& text = m_list.get();
        addPieces(text, m_indexedSize >= kPiece - 1 ? m_indexedSize - (kPiece - 1) : 0);
        m_lines.insert(line);
        m_reversedLines.insert(reversed(line));
        m_indexedSize = text.size();
        m_revision = m_list.revision();
    }

private:
    static constexpr size_t kPiece = 8;

    static std::string reversed(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

    // True when some line starts with `part`: the first line not below it does.
    static bool beginsALine(const std::set<std::string>& lines, const std::string& part) {
        const auto next = lines.lower_bound(part);
        return next != lines.end() && next->compare(0, part.size(), part) == 0;
    }

    static bool search(const std::string& text, const std::string& needle) {
        // glibc's memmem skips ahead far better than a byte-by-byte find on long lists.
        return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
    }

    size_t slot(std::uint64_t piece) const { return size_t((piece * 0x9E3779B97F4A7C15ull) >> m_shift); }
    bool hasPiece(std::uint64_t piece) const {
        const size_t s = slot(piece);
        return (m_bits[s / 64] >> (s % 64)) & 1u;
    }

    void addPieces(const std::string& text, size_t from) {
        std::uint64_t piece = 0;
        for (size_t i = from; i < text.size(); ++i) {
            piece = (piece << 8) | std::uint8_t(text[i]);
            if (i + 1 - from >= kPiece) {
                const size_t s = slot(piece);
                m_bits[s / 64] |= std::uint64_t(1) << (s % 64);
            }
        }
    }

    void rebuild() {
        const std::string& text = m_list.get();
        // 4 to 8 bits per byte of text: few absent pieces look present, and the set stays
        // small enough for the processor's cache.
        int bitsLog = 16;
        while ((size_t(1) << bitsLog) < text.size() * 4 && bitsLog < 34) ++bitsLog;
        m_shift = 64 - bitsLog;
        m_bits.assign((size_t(1) << bitsLog) / 64, 0);
        addPieces(text, 0);
        m_lines.clear();
        m_reversedLines.clear();
        for (auto& line : bytes::splitLines(text)) {
            m_reversedLines.insert(reversed(line));
            m_lines.insert(std::move(line));
        }
        m_indexedSize = text.size();
        m_revision = m_list.revision();
        m_built = true;
    }

    const BoundText& m_list;
    std::vector<std::uint64_t> m_bits;
    int m_shift = 48;
    std::set<std::string> m_lines;
    std::set<std::string> m_reversedLines;
    size_t m_indexedSize = 0;
    std::uint64_t m_revision = 0;
    bool m_built = false;
};

// A page-number bound from Edit6 or Edit7; -1 (no bound) for a text that is not a whole number.
long long pageBound(const std::string& text) {
    long long value = 0;
    return bytes::parseInt(text, value) ? value : -1;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

void getweblinks(AppContext& ctx) {
    Browser* browser = ctx.WebBrowser1;
    if (!browser || !browser->hasDocument()) {
        ctx.host->messageBox(kNoSiteMessage);
        return;
    }
    std::vector<std::string> links;
    try {
        links = browser->links();
    } catch (const std::exception&) {
        return;  // a document that fails while its links are read ends the harvest without a message
    }

    const CollectorSettings& s = ctx.settings;
    long long lowest = -1, highest = -1;
    if (s.CheckBox1.get()) {
        lowest = pageBound(s.Edit6.get());
        highest = pageBound(s.Edit7.get());
    }

    LinkListIndex listIndex(ctx.window.RichEdit1);
    for (const std::string& h : links) {
        ctx.host->processEvents();
        // Edit18 and Edit19 may change while events are pumped: read them for every link.
        const std::string& mustHave = s.Edit18.get();
        if (!mustHave.empty() && !contains(h, mustHave)) continue;
        if (contains(h, "(") && contains(h, ")")) continue;
        if (!contains(h, ".")) continue;
        const std::string& mustNotHave = s.Edit19.get();
        if (!mustNotHave.empty() && contains(h, mustNotHave)) continue;
        if (s.CheckBox1.get()) {
            long long number = 0;
            if (!bytes::parseInt(getpagename(h, "", ""), number)) continue;
            if (lowest != -1 && number < lowest) continue;
            if (highest != -1 && number > highest) continue;
        }
        if (listIndex.contains(h)) continue;
        appendLine(ctx.window.RichEdit1, h);
        listIndex.added(h);
    }
}

namespace {

// The entities an address in an attribute may carry; a numeric one above ASCII stays as
// written, since the page's charset is not known here.
std::string decodeEntities(std::string_view text) {
    static const std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool decoded = false;
        for (const auto& [name, c] : kNamed)
            if (text.substr(i, name.size()) == name) {
                out += c;
                i += name.size() - 1;
                decoded = true;
                break;
            }
        if (decoded) continue;
        if (text.substr(i, 2) == "&#") {
            const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
            size_t j = i + (hex ? 3 : 2);
            unsigned value = 0;
            const size_t digitsStart = j;
            for (; j < text.size() && j - digitsStart < 6 && std::isxdigit(static_cast<unsigned char>(text[j])); ++j) {
                if (!hex && !std::isdigit(static_cast<unsigned char>(text[j]))) break;
                value = value * (hex ? 16 : 10) + unsigned(std::isdigit(static_cast<unsigned char>(text[j])) ? text[j] - '0' : (text[j] | 0x20) - 'a' + 10);
            }
            if (j > digitsStart && value > 0 && value < 128) {
                out += char(value);
                i = (j < text.size() && text[j] == ';') ? j : j - 1;
                continue;
            }
        }
        out += '&';
    }
    return out;
}

// The value of an attribute of a tag's text ("<a class=x href='y'"), entities decoded; none when absent.
std::optional<std::string> attributeOf(std::string_view tag, std::string_view name) {
    size_t i = 0;
    while (i < tag.size() && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\r' && tag[i] != '\n' && tag[i] != '/') ++i;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/'; };
    while (i < tag.size()) {
        while (i < tag.size() && blank(tag[i])) ++i;
        const size_t nameStart = i;
        while (i < tag.size() && !blank(tag[i]) && tag[i] != '=') ++i;
        const std::string attribute = bytes::lowerAscii(tag.substr(nameStart, i - nameStart));
        while (i < tag.size() && blank(tag[i])) ++i;
        std::string value;
        bool hasValue = false;
        if (i < tag.size() && tag[i] == '=') {
            hasValue = true;
            ++i;
            while (i < tag.size() && blank(tag[i]) && tag[i] != '/') ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const size_t end = tag.find(quote, i);
                value = tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
                i = end == std::string_view::npos ? tag.size() : end + 1;
            } else {
                const size_t start = i;
                while (i < tag.size() && tag[i] != ' ' && tag[i] != '\t' && tag[i] != '\r' && tag[i] != '\n') ++i;
                value = tag.substr(start, i - start);
            }
        }
        if (attribute.empty()) {
            ++i;
            continue;
        }
        if (attribute == name && hasValue) return decodeEntities(value);
    }
    return std::nullopt;
}

// An address as the browser reports it: outer blanks, tabs and line breaks gone.
std::string cleanHref(const std::string& href) {
    std::string out;
    for (char c : bytes::trim(href))
        if (c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

std::vector<std::string> linksOfPage(const std::string& page, const std::string& pageAddress) {
    std::vector<std::string> hrefs;
    std::string base = pageAddress;
    bool baseSeen = false;
    const auto isNameEnd = [&](size_t at) {
        return at >= page.size() || page[at] == ' ' || page[at] == '>' || page[at] == '\t' || page[at] == '\r' ||
               page[at] == '\n' || page[at] == '/';
    };
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        if (page.compare(at, 4, "<!--") == 0) {
            const size_t end = page.find("-->", at + 4);
            if (end == std::string::npos) break;
            at = end + 2;
            continue;
        }
        size_t nameEnd = at + 1;
        while (nameEnd < page.size() && !isNameEnd(nameEnd)) ++nameEnd;
        const std::string name = bytes::lowerAscii(page.substr(at + 1, nameEnd - at - 1));
        const size_t close = page.find('>', at);
        if (close == std::string::npos) break;
        const std::string_view tag(page.data() + at + 1, close - at - 1);
        if (name == "script" || name == "style" || name == "textarea" || name == "title") {
            // Their text is no markup: links written there are not links of the page.
            const size_t end = bytes::findNoCase(page, "</" + name, close);
            if (end == std::string::npos) break;
            at = end;
            continue;
        }
        if (name == "base" && !baseSeen) {
            if (const auto href = attributeOf(tag, "href")) {
                base = resolveLink(cleanHref(*href), pageAddress);
                baseSeen = true;
            }
        } else if (name == "a" || name == "area") {
            if (const auto href = attributeOf(tag, "href")) hrefs.push_back(cleanHref(*href));
        }
        at = close;
    }
    std::vector<std::string> links;
    for (const auto& href : hrefs) links.push_back(resolveLink(href, base));
    return links;
}

void Button4Click(AppContext& ctx) { getweblinks(ctx); }

void Button33Click(AppContext& ctx) { ctx.window.RichEdit1 = std::string(); }

void Button41Click(AppContext& ctx) {
    struct Line {
        std::string key;  // folded once, not at every comparison
        std::string text;
    };
    std::vector<Line> lines;
    for (auto& text : bytes::splitLines(ctx.window.RichEdit1.get())) lines.push_back({bytes::lowerLocale(text), std::move(text)});
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.key < b.key; });
    std::string sorted;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) sorted += "\r\n";
        sorted += lines[i].text;
    }
    ctx.window.RichEdit1 = std::move(sorted);
}
