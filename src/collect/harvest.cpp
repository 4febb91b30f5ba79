// Link harvesting from the link-harvest browser into the link list.
#include "collect/harvest.h"

#include "base/address.h"
#include "base/bytes.h"
#include "base/listtext.h"
#include "state/appcontext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <set>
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
