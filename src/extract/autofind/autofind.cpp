// The automatic finder: the page's text runs weighed, the article's element chosen, the
// headline matched, lazy images made loadable and the next-page link found.
#include "extract/autofind/autofind.h"

#include "app/bytes.h"
#include "extract/autofind/htmlpage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace autofind {

namespace {

// ---- Text ----

// Code point at `at` of well-formed UTF-8 (libxml2 hands out nothing else); sets `length`.
char32_t codePoint(std::string_view s, size_t at, size_t& length) {
    const unsigned char c = s[at];
    if (c < 0x80) {
        length = 1;
        return c;
    }
    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at + length > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t cp = c & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
    return cp;
}

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 || c == 0x3000 || c == 0x200B ||
           c == 0xFEFF;
}

// Punctuation inside and at the end of sentences; navigation and labels carry none.
bool isSentencePunct(char32_t c) {
    return c == U'，' || c == U'。' || c == U'！' || c == U'？' || c == U'；' || c == U'、' || c == ',' || c == '!' ||
           c == '?' || c == ';';
}

// The text without blanks: the form in which texts are compared.
std::string compact(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length;
        if (!isBlank(codePoint(text, i, length))) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// Blank runs folded to one space, none at either end.
std::string folded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length;
        if (isBlank(codePoint(text, i, length))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else out.append(text.substr(i, length));
        i += length;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

size_t punctCount(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length;
        count += isSentencePunct(codePoint(text, i, length));
        i += length;
    }
    return count;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A date written with digits (2019-05-18, 2019/5/18, 2019年5月18日) or a clock time (14:07).
bool holdsDateOrTime(std::string_view text) {
    static const std::string year = "年", month = "月";
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isDigit(text[i])) continue;
        size_t j = i;
        while (j < text.size() && isDigit(text[j])) ++j;
        const size_t digits = j - i;
        if (j + 1 < text.size() && (text[j] == ':' || text[j] == '-' || text[j] == '/') && isDigit(text[j + 1]) &&
            (text[j] == ':' ? digits <= 2 : digits == 4))
            return true;
        if (digits == 4 && text.substr(j, year.size()) == year) {
            size_t k = j + year.size();
            const size_t monthStart = k;
            while (k < text.size() && isDigit(text[k])) ++k;
            if (k > monthStart && text.substr(k, month.size()) == month && k + month.size() < text.size() &&
                isDigit(text[k + month.size()]))
                return true;
        }
        i = j;
    }
    return false;
}

// A line that starts with one of the labels of a by-line or a location line ("来源：").
bool isLabelLine(std::string_view text) {
    static const std::array<std::string_view, 22> labels = {
        "来源", "作者", "编辑", "责任编辑", "发布时间", "发布日期", "发布", "时间",     "日期",     "点击",     "浏览",
        "阅读", "字号", "稿源", "供稿",     "摄影",     "记者", "通讯员", "当前位置", "您的位置", "所在位置", "位置"};
    for (const std::string_view label : labels) {
        if (!text.starts_with(label)) continue;
        const std::string_view rest = text.substr(label.size());
        if (rest.starts_with("：") || rest.starts_with(":")) return true;
    }
    return false;
}

// A location line ("首页 > 新闻 > 正文"): the page's place in the site, not its headline.
bool isLocationLine(std::string_view compactText) {
    if (compactText.starts_with("首页")) return true;
    for (const char* mark : {"首页>", "首页»", "首页›", "首页-", "首页/", "首页|", "首页＞"})
        if (compactText.find(mark) != std::string_view::npos) return true;
    return false;
}

bool holdsHan(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length;
        const char32_t c = codePoint(text, i, length);
        if (c >= 0x4E00 && c <= 0x9FFF) return true;
        i += length;
    }
    return false;
}

// ---- Markup ----

int headingLevelOf(std::string_view tag) {
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return tag[1] - '0';
    return 0;
}

// Bold or large type: how old layouts without heading tags set their headlines.
bool isEmphasis(const xmlNode* node) {
    const std::string_view tag = tagName(node);
    if (tag == "b" || tag == "strong" || tag == "big") return true;
    if (tag == "font") {
        const std::string size = bytes::trim(attribute(node, "size"));
        return size.starts_with("+") || (!size.empty() && isDigit(size[0]) && size[0] >= '4');
    }
    if (!hasAttribute(node, "style")) return false;
    std::string style = bytes::lowerAscii(attribute(node, "style"));
    std::erase(style, ' ');
    if (style.find("font-weight:bold") != std::string::npos || style.find("font-weight:bolder") != std::string::npos ||
        style.find("font-weight:7") != std::string::npos || style.find("font-weight:8") != std::string::npos)
        return true;
    const size_t at = style.find("font-size:");
    if (at == std::string::npos) return false;
    const double size = std::atof(style.c_str() + at + 10);
    const std::string unit = style.substr(at + 10 + std::to_string(int(size)).size(), 2);
    return (unit == "px" && size >= 18) || (unit == "pt" && size >= 14);
}

// A link to the site's home page: what logos and site names link to, never a headline.
bool isHomeLink(const xmlNode* a) {
    std::string href = bytes::lowerAscii(bytes::trim(attribute(a, "href")));
    if (const size_t scheme = href.find("://"); scheme != std::string::npos) {
        const size_t path = href.find('/', scheme + 3);
        href = path == std::string::npos ? "/" : href.substr(path);
    }
    if (href.empty() || href == "/" || href == "./" || href == "../") return true;
    for (const char* index : {"/index.", "index.", "/default.", "default."})
        if (href.starts_with(index) && href.find('/', 1) == std::string::npos) return true;
    return false;
}

// ---- What one walk over the page learns ----

// A block of text the reader sees as one piece: the text between two block boundaries.
struct Run {
    int owner = -1;          // the nearest block element holding it
    double chars = 0;        // visible characters, blanks not counted
    double linkChars = 0;    // of which inside links
    double punct = 0;        // sentence punctuation outside links
    double emphasized = 0;   // characters in bold or large type
    double start = 0;        // visible characters of the page before it
    double prose = 0;        // how much of it reads as article text
    double noise = 0;        // how much of it is navigation, labels and link lists
    int headingLevel = 0;    // 1..6 inside h1..h6
    bool marksItem = false;  // a heading, a date line or a cut-off summary: the marks of a list item
    bool isProse = false;    // more prose than noise
    // Prose that follows a line of noise (an author's name, a date) and starts a group of its
    // own, apart from the prose before it: how each comment of a thread begins.
    bool recordStart = false;
    std::string text;        // folded text, kept for short runs only
};

struct Element {
    xmlNode* node = nullptr;
    int parent = -1;
    int headingLevel = 0;
    bool emphasis = false;
    // Sums over the runs of block elements inside (inline elements own no runs).
    double chars = 0, linkChars = 0, prose = 0, noise = 0, items = 0;
    // Prose runs, those of them that start a record, and the first prose run.
    double proseRuns = 0, recordStarts = 0;
    int firstProseRun = -1;
    // Prose of the paragraphs the element holds directly or is the parent or grandparent of.
    double local = 0;
    int ownRuns = 0;  // runs whose nearest block element it is
    int firstRun = -1, lastRun = -1;
    int lastDescendant = -1;  // elements are listed in document order: its subtree ends here
    // Page-wide counters when the walk entered and left it: any element's own share of text,
    // link text and home-link text, inline ones included.
    double textStart = 0, textEnd = 0, linkStart = 0, linkEnd = 0, homeStart = 0, homeEnd = 0;
};

constexpr size_t kShortRunBytes = 400;

class PageAnalysis {
public:
    explicit PageAnalysis(xmlNode* document) {
        findTitleTexts(document);
        walk(
            document, [this](xmlNode* n) { return enter(n); }, [this](xmlNode* n) { leave(n); });
        flush();
        sumUp();
    }

    std::vector<Element> elements;
    std::vector<Run> runs;
    std::string titleText;  // the <title> element's text, folded
    std::string metaTitle;  // og:title, folded

    double start(int element) const { return runs[elements[element].firstRun].start; }
    double end(int element) const {
        const Run& last = runs[elements[element].lastRun];
        return last.start + last.chars;
    }
    int runCount(int element) const {
        return elements[element].firstRun < 0 ? 0 : elements[element].lastRun - elements[element].firstRun + 1;
    }
    bool contains(int outer, int inner) const { return outer <= inner && inner <= elements[outer].lastDescendant; }

private:
    // The first <title> and og:title, wherever a broken page put them.
    void findTitleTexts(xmlNode* document) {
        walk(
            document,
            [this](xmlNode* n) {
                if (n->type != XML_ELEMENT_NODE) return isDocument(n);
                if (hasTag(n, "title") && titleText.empty()) {
                    xmlChar* content = xmlNodeGetContent(n);
                    titleText = folded(content ? reinterpret_cast<const char*>(content) : "");
                    xmlFree(content);
                    return false;
                }
                if (hasTag(n, "meta") && metaTitle.empty() && attribute(n, "property") == "og:title")
                    metaTitle = folded(attribute(n, "content"));
                return !hasTag(n, "script") && !hasTag(n, "style");
            },
            {});
    }

    int indexOf(const xmlNode* node) const {
        return node->_private ? static_cast<int>(reinterpret_cast<std::intptr_t>(node->_private)) - 1 : -1;
    }

    bool enter(xmlNode* n) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content) addText(reinterpret_cast<const char*>(n->content));
            return false;
        }
        if (n->type != XML_ELEMENT_NODE) return isDocument(n);
        if (isInvisible(n)) return false;
        const std::string_view tag = tagName(n);
        const bool block = isBlockTag(tag);
        if (block) flush();
        Element e;
        e.node = n;
        e.parent = m_open.empty() ? -1 : m_open.back();
        e.headingLevel = headingLevelOf(tag);
        e.emphasis = isEmphasis(n);
        e.textStart = m_position + m_run.chars;
        e.linkStart = m_linkTotal;
        e.homeStart = m_homeTotal;
        n->_private = reinterpret_cast<void*>(static_cast<std::intptr_t>(elements.size() + 1));
        m_open.push_back(static_cast<int>(elements.size()));
        elements.push_back(e);
        if (block) m_blocks.push_back(m_open.back());
        if (tag == "a" && hasAttribute(n, "href")) {
            ++m_linkDepth;
            if (isHomeLink(n)) ++m_homeDepth;
        }
        if (e.emphasis) ++m_emphasisDepth;
        if (e.headingLevel) m_headings.push_back(e.headingLevel);
        return true;
    }

    void leave(xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE || m_open.empty() || indexOf(n) != m_open.back()) return;
        const std::string_view tag = tagName(n);
        if (isBlockTag(tag)) {
            flush();
            m_blocks.pop_back();
        }
        Element& e = elements[m_open.back()];
        e.lastDescendant = static_cast<int>(elements.size()) - 1;
        e.textEnd = m_position + m_run.chars;
        e.linkEnd = m_linkTotal;
        e.homeEnd = m_homeTotal;
        if (tag == "a" && hasAttribute(n, "href")) {
            --m_linkDepth;
            if (isHomeLink(n)) --m_homeDepth;
        }
        if (e.emphasis) --m_emphasisDepth;
        if (e.headingLevel) m_headings.pop_back();
        m_open.pop_back();
    }

    void addText(std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            size_t length;
            const char32_t c = codePoint(text, i, length);
            if (isBlank(c)) {
                if (!m_run.text.empty() && m_run.text.back() != ' ' && m_run.text.size() < kShortRunBytes) m_run.text += ' ';
            } else {
                m_run.chars += 1;
                if (m_linkDepth > 0) {
                    m_run.linkChars += 1;
                    m_linkTotal += 1;
                    if (m_homeDepth > 0) m_homeTotal += 1;
                } else if (isSentencePunct(c)) {
                    m_run.punct += 1;
                }
                if (m_emphasisDepth > 0) m_run.emphasized += 1;
                if (m_run.text.size() < kShortRunBytes) m_run.text.append(text.substr(i, length));
            }
            i += length;
        }
    }

    void flush() {
        const int owner = !m_blocks.empty() ? m_blocks.back() : (!m_open.empty() ? m_open.back() : -1);
        if (m_run.chars > 0 && owner >= 0) {
            Run& r = m_run;
            r.owner = owner;
            r.start = m_position;
            r.headingLevel = m_headings.empty() ? 0 : m_headings.back();
            while (!r.text.empty() && r.text.back() == ' ') r.text.pop_back();
            weigh(r);
            r.marksItem = r.headingLevel > 0 || (r.chars <= 40 && holdsDateOrTime(r.text)) || r.text.ends_with("...") ||
                          r.text.ends_with("…");
            if (r.text.size() >= kShortRunBytes) r.text.clear();
            r.isProse = r.prose > r.noise;
            m_position += r.chars;
            runs.push_back(std::move(r));
        } else {
            m_position += m_run.chars;
        }
        m_run = Run();
    }

    // Prose: text outside links, the more so the more sentence punctuation it holds.
    static void weigh(Run& r) {
        const double own = r.chars - r.linkChars;
        if (r.linkChars > own) {
            r.noise = r.chars;
            return;
        }
        const double proseShare = std::min(1.0, 0.2 + 10.0 * r.punct / own);
        r.prose = own * proseShare;
        r.noise = own * (1.0 - proseShare) + 0.5 * r.linkChars;
    }

    // The element a run's paragraph belongs to: the block holding several lines of its own, or
    // the parent of a paragraph element.
    int groupOf(const Run& r) const {
        const Element& owner = elements[r.owner];
        return owner.ownRuns > 1 || owner.parent < 0 ? r.owner : owner.parent;
    }

    void sumUp() {
        for (const Run& r : runs) ++elements[r.owner].ownRuns;
        int previousProse = -1;
        for (size_t i = 0; i < runs.size(); ++i) {
            Run& r = runs[i];
            r.recordStart = r.isProse && i > 0 && !runs[i - 1].isProse && previousProse >= 0 &&
                            groupOf(r) != groupOf(runs[previousProse]);
            if (r.isProse) previousProse = static_cast<int>(i);
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            Element& e = elements[runs[i].owner];
            e.chars += runs[i].chars;
            e.linkChars += runs[i].linkChars;
            e.prose += runs[i].prose;
            e.noise += runs[i].noise;
            e.items += runs[i].marksItem;
            e.proseRuns += runs[i].isProse;
            e.recordStarts += runs[i].recordStart;
            if (runs[i].isProse && e.firstProseRun < 0) e.firstProseRun = static_cast<int>(i);
            if (e.firstRun < 0) e.firstRun = static_cast<int>(i);
            e.lastRun = static_cast<int>(i);
        }
        // Children come after their parents in the list: one backward pass sums every subtree.
        for (size_t i = elements.size(); i-- > 1;) {
            const Element& child = elements[i];
            if (child.parent < 0) continue;
            Element& parent = elements[child.parent];
            parent.chars += child.chars;
            parent.linkChars += child.linkChars;
            parent.prose += child.prose;
            parent.noise += child.noise;
            parent.items += child.items;
            parent.proseRuns += child.proseRuns;
            parent.recordStarts += child.recordStarts;
            if (child.firstProseRun >= 0 && (parent.firstProseRun < 0 || child.firstProseRun < parent.firstProseRun))
                parent.firstProseRun = child.firstProseRun;
            if (child.firstRun >= 0) {
                if (parent.firstRun < 0 || child.firstRun < parent.firstRun) parent.firstRun = child.firstRun;
                parent.lastRun = std::max(parent.lastRun, child.lastRun);
            }
        }
        // A paragraph counts fully for the element holding it and its parent, half for the
        // next one up; an element holding several lines of its own (text between <br>s) is
        // itself the holder of the paragraphs.
        for (const Run& r : runs) {
            if (r.prose <= 0) continue;
            static const double paragraph[] = {1.0, 1.0, 0.5}, lines[] = {1.0, 0.5, 0.25};
            int e = r.owner;
            const double* shares = elements[e].ownRuns > 1 ? lines : paragraph;
            for (int level = 0; level < 3 && e >= 0; ++level, e = elements[e].parent)
                elements[e].local += r.prose * shares[level];
        }
    }

    std::vector<int> m_open;    // elements entered and not yet left
    std::vector<int> m_blocks;  // the block elements among them
    std::vector<int> m_headings;
    int m_linkDepth = 0, m_homeDepth = 0, m_emphasisDepth = 0;
    double m_position = 0, m_linkTotal = 0, m_homeTotal = 0;
    Run m_run;
};

// ---- The headline's candidates ----

// The <title> cut at the separators sites put between headline, column and site name.
std::vector<std::string> titleParts(const std::string& title) {
    static const std::array<std::string, 9> separators = {"_", "|", "｜", " - ", " – ", " — ", "--", "——", "-"};
    for (const std::string& sep : separators) {
        if (title.find(sep) == std::string::npos) continue;
        std::vector<std::string> parts;
        for (size_t from = 0;;) {
            const size_t at = title.find(sep, from);
            std::string part = bytes::trim(title.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (!part.empty()) parts.push_back(std::move(part));
            if (at == std::string::npos) break;
            from = at + sep.size();
        }
        if (parts.size() > 1) return parts;
    }
    return {title};
}

// The <title> without its site suffix: its longest part.
std::string titleWithoutSuffix(const std::string& title) {
    std::string longest;
    for (const std::string& part : titleParts(title))
        if (characterCount(part) > characterCount(longest)) longest = part;
    return longest;
}

// The piece of `text` whose blank-free form is `compactPiece`, with the blanks it has there.
std::string pieceWithBlanks(const std::string& text, const std::string& compactPiece) {
    std::string compacted;
    std::vector<size_t> origin;  // offset in `text` of each byte of `compacted`
    for (size_t i = 0; i < text.size();) {
        size_t length;
        if (!isBlank(codePoint(text, i, length)))
            for (size_t k = 0; k < length; ++k) {
                compacted += text[i + k];
                origin.push_back(i + k);
            }
        i += length;
    }
    const size_t at = compactPiece.empty() ? std::string::npos : compacted.find(compactPiece);
    if (at == std::string::npos) return {};
    return text.substr(origin[at], origin[at + compactPiece.size() - 1] - origin[at] + 1);
}

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        size_t length;
        out += codePoint(text, i, length);
        i += length;
    }
    return out;
}

// Characters of the longest piece two texts have in common.
size_t longestCommonPiece(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    size_t longest = 0;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : 0;
            longest = std::max(longest, current[j]);
        }
        std::swap(previous, current);
    }
    return longest;
}

// A heading, or a short line of text that may be one.
struct TitleCandidate {
    std::string text;
    double start = 0, end = 0;
    int headingLevel = 0;
    bool emphasized = false;  // in bold or large type
    bool alone = false;       // the only line of its block
    bool link = false;        // all of it inside links
    bool homeLink = false;    // all of it a link to the home page: a logo or a site name
    bool byline = false;      // a date line, a by-line or a location line
    bool inTitle = false;     // its text stands in <title> (not only in its site part) or og:title
    double coverage = 0;      // how much of the <title>'s headline part it covers
    std::string titleForm;    // its text as the <title> writes it
};

double tagWeight(const TitleCandidate& c) {
    static const double levels[] = {0, 1.0, 0.9, 0.85, 0.8, 0.8, 0.8};
    if (c.headingLevel) return levels[c.headingLevel];
    return c.emphasized ? 0.35 : 0.1;
}

// Whether a line could be a headline at all: short, not a sentence of prose, not a by-line;
// a line that is no main heading holds Chinese and is longer than the labels of boxes
// ("相关新闻", "热点排行").
bool readsAsHeadline(const TitleCandidate& c) {
    const std::string text = compact(c.text);
    const size_t length = characterCount(text);
    const bool mainHeading = c.headingLevel == 1 || c.headingLevel == 2;
    if (length < (mainHeading ? 4u : 6u) || length > 80 || c.byline || c.homeLink) return false;
    if (!c.headingLevel && !holdsHan(text)) return false;
    // Menus: "简体|繁体|无障碍".
    if (std::count(text.begin(), text.end(), '|') >= 2) return false;
    if (text.ends_with("。") || text.ends_with("，") || text.ends_with("；") || text.ends_with("：")) return false;
    return punctCount(text) <= 3;
}

std::vector<TitleCandidate> titleCandidates(const PageAnalysis& page) {
    std::vector<TitleCandidate> candidates;
    // Headings, and text in bold or large type (also across several lines, which no run holds).
    for (const Element& e : page.elements) {
        if (!e.headingLevel && !e.emphasis) continue;
        const double chars = e.textEnd - e.textStart;
        if (chars < 4 || chars > 200) continue;
        TitleCandidate c;
        c.text = visibleText(e.node);
        c.start = e.textStart;
        c.end = e.textEnd;
        c.headingLevel = e.headingLevel;
        c.emphasized = e.emphasis;
        c.link = e.linkEnd - e.linkStart >= chars;
        c.homeLink = e.homeEnd - e.homeStart >= chars;
        candidates.push_back(std::move(c));
    }
    for (const Run& r : page.runs) {
        if (r.headingLevel || r.text.empty() || r.chars < 4 || r.chars > 100) continue;
        TitleCandidate c;
        c.text = r.text;
        c.start = r.start;
        c.end = r.start + r.chars;
        c.emphasized = r.emphasized >= r.chars;
        c.alone = page.elements[r.owner].ownRuns == 1 && page.runCount(r.owner) == 1;
        c.link = r.linkChars >= r.chars;
        candidates.push_back(std::move(c));
    }

    const std::vector<std::string> parts = titleParts(page.titleText);
    const std::string title = compact(page.titleText);
    const std::string site = parts.size() > 1 ? compact(parts.back()) : std::string();
    const std::string headlinePart = compact(titleWithoutSuffix(page.titleText));
    const std::string meta = compact(page.metaTitle);
    const double headlineLength = std::max<double>(1, characterCount(headlinePart));
    for (TitleCandidate& c : candidates) {
        const std::string text = compact(c.text);
        c.byline = holdsDateOrTime(text) || isLabelLine(text) || isLocationLine(text);
        const size_t length = characterCount(text);
        c.coverage = std::min(1.0, length / headlineLength);
        // Column names are short; a headline shorter than six characters is rare.
        if (length < 6 && !(length >= 4 && text == headlinePart)) continue;
        const size_t at = title.find(text);
        // A heading found only in the last part of the <title> names the site, not the article.
        const bool onlyInSite = at != std::string::npos && !site.empty() && at >= title.size() - site.size() &&
                                title.find(text, at + 1) == std::string::npos;
        if (at != std::string::npos && !onlyInSite) {
            c.inTitle = true;
            c.titleForm = pieceWithBlanks(page.titleText, text);
        } else if (characterCount(headlinePart) >= 6 && text.find(headlinePart) != std::string::npos) {
            c.inTitle = true;  // the <title> shortens the heading
        } else if (!meta.empty() && meta.find(text) != std::string::npos) {
            c.inTitle = true;
        }
    }
    return candidates;
}

// The heading that the <title> names, judged without knowing where the body is; the body
// is looked for after it. Null when no heading stands in the <title>.
const TitleCandidate* headlineByTitle(const std::vector<TitleCandidate>& candidates) {
    const TitleCandidate* best = nullptr;
    double bestScore = 0;
    for (const TitleCandidate& c : candidates) {
        if (!c.inTitle || c.link || c.coverage < 0.5 || !readsAsHeadline(c)) continue;
        const double score = 2.0 * c.coverage + tagWeight(c);
        if (score > bestScore) {
            bestScore = score;
            best = &c;
        }
    }
    if (best) return best;
    // Without one, the first main heading that reads as a headline.
    for (const TitleCandidate& c : candidates)
        if (c.headingLevel == 1 && !c.link && readsAsHeadline(c)) return &c;
    return nullptr;
}

// ---- The body ----

// Records that start inside the element; its first prose run always follows something (the
// headline, a date line) and is left out.
double recordStarts(const PageAnalysis& page, const Element& e) {
    return e.recordStarts - (e.firstProseRun >= 0 && page.runs[e.firstProseRun].recordStart ? 1 : 0);
}

// How much of the prose comes in records, each after a line of noise and in a group of its
// own, as comments come after their author's name: near 0 for an article's paragraphs.
double interleaving(double proseRuns, double records) { return proseRuns > 0 ? records / proseRuns : 0; }

// A comment thread or a list of records rather than one text.
bool isRecordList(const PageAnalysis& page, const Element& e) {
    return e.proseRuns >= 3 && interleaving(e.proseRuns, recordStarts(page, e)) >= 0.6;
}

double bodyScore(const PageAnalysis& page, const Element& e) {
    if (e.chars <= 0) return 0;
    // Full weight up to 30 % of records, a tenth from 90 % on.
    const double records = interleaving(e.proseRuns, recordStarts(page, e));
    const double recordFactor = std::clamp(1.0 - 1.5 * (records - 0.3), 0.1, 1.0);
    return e.local * (1.0 - e.linkChars / e.chars) * recordFactor;
}

// Candidates for the article's element: the strongest paragraph holders, one per region of
// the page; of an element and one inside it, the inner one when it scores nearly as well.
std::vector<int> bodyCandidates(const PageAnalysis& page, const std::vector<double>& scores) {
    std::vector<int> order;
    for (size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > 0) order.push_back(static_cast<int>(i));
    std::sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
    if (order.size() > 40) order.resize(40);
    std::vector<int> kept;
    for (const int c : order) {
        bool separate = true;
        for (int& k : kept) {
            if (page.contains(k, c)) {
                if (scores[c] >= 0.8 * scores[k]) k = c;
                separate = false;
                break;
            }
            if (page.contains(c, k)) {
                separate = false;
                break;
            }
        }
        if (separate) kept.push_back(c);
    }
    return kept;
}

// The element the article's text lives in: of the strong candidates the one that follows the
// headline, else the strongest; widened to the ancestor that adds more of the same prose
// without adding navigation, lists or comments.
int findBody(const PageAnalysis& page, const TitleCandidate* headline) {
    const auto& elements = page.elements;
    std::vector<double> scores(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) scores[i] = bodyScore(page, elements[i]);
    const std::vector<int> candidates = bodyCandidates(page, scores);
    if (candidates.empty()) return -1;
    int core = candidates.front();
    // A short article beside a denser comment or disclaimer block: the one after the headline,
    // weighed against the strongest candidate that is no comment thread.
    double best = 0;
    for (const int c : candidates)
        if (!isRecordList(page, elements[c])) best = std::max(best, scores[c]);
    if (headline) {
        double nearest = std::numeric_limits<double>::max();
        for (const int c : candidates) {
            const double distance = page.start(c) - headline->start;
            if (scores[c] >= 0.5 * best && !isRecordList(page, elements[c]) && distance >= 0 && distance < nearest) {
                nearest = distance;
                core = c;
            }
        }
    }
    int body = core;
    const Element& c = elements[core];
    for (int a = c.parent; a >= 0; a = elements[a].parent) {
        const Element& e = elements[a];
        const double addedProse = e.prose - c.prose, addedNoise = e.noise - c.noise;
        const double addedChars = e.chars - c.chars, addedLinks = e.linkChars - c.linkChars;
        if (addedNoise > 3.0 * c.prose) break;
        // More of the article: prose without links, not cut into items with their own heading,
        // date or cut-off summary as teaser lists are.
        if (addedProse >= 0.1 * c.prose && addedProse >= 1.5 * addedNoise && addedLinks <= 0.15 * addedChars &&
            200.0 * (e.items - c.items) <= addedProse &&
            // (a part after an advertisement starts one record)
            interleaving(e.proseRuns - c.proseRuns, recordStarts(page, e) - recordStarts(page, c) - 1) <= 0.5) {
            body = a;
            continue;
        }
        // A single paragraph is the article only with the block that holds it, when that block
        // adds a few lines (the headline, a date line) and no links.
        const double after = page.end(a) - page.end(core);
        if (a == c.parent && c.ownRuns == 1 && page.runCount(core) == 1 && addedChars <= c.chars &&
            addedLinks <= 0.2 * addedChars && after <= 0.2 * c.chars) {
            body = a;
            continue;
        }
        // A lead paragraph between the headline and the text's own block, with nothing after
        // the text: the article's block holds both.
        bool lead = false;
        for (int r = e.firstRun; headline && r < c.firstRun && !lead; ++r) {
            const Run& run = page.runs[r];
            lead = run.isProse && !run.headingLevel && run.chars >= 15 && run.start >= headline->end;
        }
        if (lead && after <= 0 && addedChars <= 0.5 * c.chars && addedLinks <= 0.2 * addedChars)
            body = a;
    }
    return body;
}

// ---- The headline ----

// The headline: the heading that stands in the <title> (nearest the body wins among them),
// else the heading nearest above the body, else a line in bold or large type, else a line
// alone in its block right above the body, else the <title> without its site suffix.
std::string findTitle(const PageAnalysis& page, const std::vector<TitleCandidate>& candidates, int body) {
    const double bodyStart = body >= 0 ? page.start(body) : 0;
    const double bodyEnd = body >= 0 ? page.end(body) : std::numeric_limits<double>::max();
    // Characters between the candidate and the body's start; one inside the body counts by
    // its distance from the body's start.
    const auto distance = [&](const TitleCandidate& c) {
        return c.end <= bodyStart ? bodyStart - c.end : c.start - bodyStart;
    };
    const auto nearness = [&](const TitleCandidate& c) { return 1.0 / (1.0 + std::abs(distance(c)) / 300.0); };
    // Side bars and lists after the article never hold its headline.
    const auto beforeEnd = [&](const TitleCandidate& c) { return c.start < bodyEnd; };

    const TitleCandidate* best = nullptr;
    double bestScore = 0;
    for (const TitleCandidate& c : candidates) {
        if (!c.inTitle || !beforeEnd(c) || c.byline || c.homeLink) continue;
        if (distance(c) > 600 && c.coverage < 0.8) continue;
        const double score = 2.0 * c.coverage + tagWeight(c) + 2.0 * nearness(c) - (c.link ? 0.5 : 0.0);
        if (score > bestScore) {
            bestScore = score;
            best = &c;
        }
    }
    if (best) return best->titleForm.empty() ? best->text : best->titleForm;

    // A line near the body that the <title> writes a little differently (other punctuation,
    // a word more or less) still counts as standing in it.
    const std::u32string title = codePoints(compact(page.titleText)).substr(0, 200);
    for (const TitleCandidate& c : candidates) {
        if (!beforeEnd(c) || std::abs(distance(c)) > 600 || c.link || !readsAsHeadline(c)) continue;
        const std::u32string text = codePoints(compact(c.text));
        const double common = static_cast<double>(longestCommonPiece(text, title));
        if (common < 6 || common < 0.7 * text.size()) continue;
        const double score = 2.0 * common / text.size() + tagWeight(c) + 2.0 * nearness(c);
        if (score > bestScore) {
            bestScore = score;
            best = &c;
        }
    }
    if (best) return best->text;

    // The nearest heading above the body, then the nearest line in bold or large type, then
    // a line alone in its block right above the body (no line near the body stands in the
    // <title>, so the <title> names the site or the column); then the same inside the body's
    // first lines; then the <title>.
    const auto nearest = [&](const std::function<bool(const TitleCandidate&)>& kind, bool above) {
        const TitleCandidate* found = nullptr;
        for (const TitleCandidate& c : candidates) {
            if (!kind(c) || c.link || !readsAsHeadline(c) || distance(c) > 1000) continue;
            if (above ? c.end > bodyStart : (c.end <= bodyStart || c.start > bodyStart + 100)) continue;
            if (!found || std::abs(distance(c)) < std::abs(distance(*found))) found = &c;
        }
        return found;
    };
    // A subtitle under the headline is a lower heading right after a higher one.
    const auto overSubtitle = [&](const TitleCandidate* c) {
        for (bool moved = true; moved;) {
            moved = false;
            for (const TitleCandidate& g : candidates)
                if (g.headingLevel && g.headingLevel < c->headingLevel && g.end <= c->start && c->start - g.end <= 5 &&
                    !g.link && readsAsHeadline(g)) {
                    c = &g;
                    moved = true;
                }
        }
        return c;
    };
    const auto heading = [](const TitleCandidate& c) { return c.headingLevel > 0; };
    const auto emphasized = [](const TitleCandidate& c) { return c.emphasized; };
    // Of the lines standing alone right above the body, the by-line and the share bar are
    // short; the headline is the longest.
    const auto longestAlone = [&]() {
        const TitleCandidate* longest = nullptr;
        const auto length = [](const TitleCandidate& c) { return std::min<size_t>(characterCount(compact(c.text)), 40); };
        for (const TitleCandidate& c : candidates) {
            if (!c.alone || c.link || !readsAsHeadline(c) || c.end > bodyStart || distance(c) > 300) continue;
            if (punctCount(c.text) <= 2 && (!longest || length(c) > length(*longest))) longest = &c;
        }
        return longest;
    };
    if (const auto* c = nearest(heading, true)) return overSubtitle(c)->text;
    if (const auto* c = nearest(emphasized, true)) return c->text;
    if (const auto* c = longestAlone()) return c->text;
    if (const auto* c = nearest(heading, false)) return overSubtitle(c)->text;
    if (const auto* c = nearest(emphasized, false)) return c->text;
    return titleWithoutSuffix(page.titleText);
}

// ---- Output ----

// Attributes that lazy-loading scripts read the real image address from.
constexpr std::array kLazyImageAttributes = {"data-src",      "data-original", "data-original-src", "data-actualsrc",
                                             "data-lazy-src", "data-lazyload", "data-lazy",         "data-url",
                                             "data-echo",     "real_src",      "original",          "lazy-src",
                                             "file",          "data-ks-lazyload"};

bool isLoadable(const std::string& address) {
    const std::string lower = bytes::lowerAscii(bytes::trim(address));
    return !lower.empty() && !lower.starts_with("data:") && !lower.starts_with("javascript:") && !lower.starts_with("about:");
}

std::string lazyAddress(const xmlNode* img) {
    for (const char* name : kLazyImageAttributes) {
        const std::string value = attribute(img, name);
        if (isLoadable(value)) return bytes::trim(value);
    }
    return {};
}

// Whether an image's src only holds the place of the real image until a script swaps it in.
bool isPlaceholder(const std::string& src, const std::vector<std::string>& repeatedSources) {
    if (!isLoadable(src)) return true;
    const std::string lower = bytes::lowerAscii(src);
    for (const char* word : {"blank", "loading", "lazy", "placeholder", "spacer", "grey", "gray", "transparent", "pixel",
                             "1x1", "holder", "default"})
        if (lower.find(word) != std::string::npos) return true;
    return std::find(repeatedSources.begin(), repeatedSources.end(), src) != repeatedSources.end();
}

// The body as HTML with a loadable src on lazy images.
std::string bodyHtml(xmlNode* body) {
    // One src shared by several lazy images is a placeholder whatever its name.
    std::vector<std::string> sources, repeated;
    walk(
        body,
        [&](xmlNode* n) {
            if (hasTag(n, "img") && !lazyAddress(n).empty()) {
                const std::string src = attribute(n, "src");
                if (std::find(sources.begin(), sources.end(), src) != sources.end()) repeated.push_back(src);
                else sources.push_back(src);
            }
            return n->type == XML_ELEMENT_NODE;
        },
        {});
    return outerHtml(body, [&](const xmlNode* img) {
        const std::string lazy = lazyAddress(img);
        if (lazy.empty() || !isPlaceholder(attribute(img, "src"), repeated)) return std::string();
        return lazy;
    });
}

std::string inCharset(const std::string& utf8Text, PageCharset charset) {
    return charset == PageCharset::Utf8 ? utf8Text : bytes::utf8ToGbk(utf8Text);
}

std::string toUtf8(const std::string& text, PageCharset charset) {
    return charset == PageCharset::Utf8 ? text : bytes::gbkToUtf8(text);
}

std::string withoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

// Link texts that mean "the next page", with the arrows and brackets pages put around them.
bool saysNextPage(const std::string& linkText) {
    std::string text = compact(linkText);
    for (const char* decoration : {"[", "]", "【", "】", "<", ">", "《", "》", "»", "«", "›", "‹", "→", "＞", "＜", "〉",
                                   "〈", "(", ")", "（", "）", "&gt;", "&lt;"}) {
        const std::string d = decoration;
        for (size_t at = text.find(d); at != std::string::npos; at = text.find(d)) text.erase(at, d.size());
    }
    return text == "下一页" || text == "下页" || text == "后一页";
}

std::string nextPageLink(xmlNode* root, const std::string& address) {
    const std::string host = hostOf(address);
    if (host.empty()) return {};
    std::string found;
    walk(
        root,
        [&](xmlNode* n) {
            if (!found.empty()) return false;
            if (n->type != XML_ELEMENT_NODE) return isDocument(n);
            if (!hasTag(n, "a")) return true;
            const std::string href = bytes::trim(attribute(n, "href"));
            if (href.empty() || href[0] == '#' || bytes::lowerAscii(href).starts_with("javascript:")) return false;
            if (!saysNextPage(visibleText(n))) return false;
            const std::string next = resolveAddress(address, href);
            if (next.empty() || hostOf(next) != host || withoutFragment(next) == withoutFragment(address)) return false;
            found = next;
            return false;
        },
        {});
    return found;
}

}  // namespace

FoundArticle findArticle(std::string_view pageBytes, const std::string& address, PageCharset charset) {
    HtmlPage parsed(pageBytes, charset == PageCharset::Utf8);
    FoundArticle found;
    xmlNode* root = parsed.document();
    if (!root) return found;
    const PageAnalysis page(root);
    const std::vector<TitleCandidate> candidates = titleCandidates(page);
    const int body = findBody(page, headlineByTitle(candidates));
    if (body >= 0) found.bodyHtml = inCharset(bodyHtml(page.elements[body].node), charset);
    found.title = inCharset(findTitle(page, candidates, body), charset);
    found.nextPage = inCharset(nextPageLink(root, toUtf8(address, charset)), charset);
    return found;
}

std::string findNextPageLink(std::string_view pageBytes, const std::string& address, PageCharset charset) {
    HtmlPage parsed(pageBytes, charset == PageCharset::Utf8);
    return inCharset(nextPageLink(parsed.document(), toUtf8(address, charset)), charset);
}

}  // namespace autofind
