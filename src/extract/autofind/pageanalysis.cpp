// One walk over a parsed page: its runs of text and its elements, summed up for the finder.
#include "extract/autofind/pageanalysis.h"

#include "base/bytes.h"
#include "extract/autofind/htmlpage.h"
#include "extract/autofind/pagetext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace autofind {

namespace {

// A run's text is kept only while shorter than this many bytes. Once reached, addText stops
// appending and flush clears the text after its marks are read, so long runs keep only their
// counts.
constexpr size_t kShortRunBytes = 400;

// "h1" to "h6" give 1 to 6; for example "h3" gives '3' - '0' = 3. "hr", "h7" and all other tags
// give 0.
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
        // A relative size such as "+1" counts, as does a size whose first digit is 4 or more:
        // size="5" counts, size="3" does not.
        return size.starts_with("+") || (!size.empty() && isDigit(size[0]) && size[0] >= '4');
    }
    if (!hasAttribute(node, "style")) return false;
    std::string style = bytes::lowerAscii(attribute(node, "style"));
    // Blanks are removed so that "font-weight: bold" matches as well. Numeric weights such as 700
    // match by their first digit.
    std::erase(style, ' ');
    for (const char* bold : {"font-weight:bold", "font-weight:6", "font-weight:7", "font-weight:8", "font-weight:9"})
        if (style.find(bold) != std::string::npos) return true;
    const size_t at = style.find("font-size:");
    if (at == std::string::npos) return false;
    // 10 is the length of "font-size:".
    size_t end = at + 10;
    while (end < style.size() && (isDigit(style[end]) || style[end] == '.')) ++end;
    const double size = std::atof(style.substr(at + 10, end - at - 10).c_str());
    const std::string unit = style.substr(end, 2);
    // For example, "font-size:20px" gives 20 and "px", which counts; "font-size:12pt" does not.
    // Units other than px and pt never count.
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

// The element index a visible node was given, or -1.
int indexOf(const xmlNode* node) {
    // enter stores index + 1, so a null _private still means "not an element of this analysis".
    // For example, element 0 is stored as 1.
    return node->_private ? static_cast<int>(reinterpret_cast<std::intptr_t>(node->_private)) - 1 : -1;
}

// Prose: text outside links, the more so the more sentence punctuation it holds.
void weigh(Run& r) {
    const double own = r.chars - r.linkChars;
    // A run that is mostly link text is all noise and no prose.
    if (r.linkChars > own) {
        r.noise = r.chars;
        return;
    }
    // A fifth of the text counts as prose even without punctuation, and each mark adds ten
    // characters' worth. For example, own = 100 and punct = 3 give a share of 0.5, so prose = 50
    // and noise = 50 + half the link characters. own is never zero here, because flush weighs only
    // runs with characters.
    const double proseShare = std::min(1.0, 0.2 + 10.0 * r.punct / own);
    r.prose = own * proseShare;
    r.noise = own * (1.0 - proseShare) + 0.5 * r.linkChars;
}

}  // namespace

PageAnalysis::PageAnalysis(xmlNode* document) {
    // Titles come from a separate walk because the main walk skips the head as invisible. flush
    // closes the text left after the last block, and sumUp needs every run in place.
    findTitleTexts(document);
    walk(
        document, [this](xmlNode* n) { return enter(n); }, [this](xmlNode* n) { leave(n); });
    flush();
    sumUp();
}

// This needs firstRun >= 0. Elements holding no runs have -1 here.
double PageAnalysis::start(int element) const { return runs[elements[element].firstRun].start; }

double PageAnalysis::end(int element) const {
    const Run& last = runs[elements[element].lastRun];
    return last.start + last.chars;
}

// The element's runs form one contiguous index range, so their count is the span.
int PageAnalysis::runCount(int element) const {
    return elements[element].firstRun < 0 ? 0 : elements[element].lastRun - elements[element].firstRun + 1;
}

bool PageAnalysis::contains(int outer, int inner) const {
    // Elements are in document order and lastDescendant is set on leave, so a subtree is an index
    // range. An element contains itself.
    return outer <= inner && inner <= elements[outer].lastDescendant;
}

// The first <title> and og:title, wherever a broken page put them (also in the body).
void PageAnalysis::findTitleTexts(xmlNode* document) {
    walk(
        document,
        [this](xmlNode* n) {
            // Among non-elements, only the document node is descended into; text and comments are
            // skipped.
            if (n->type != XML_ELEMENT_NODE) return isDocument(n);
            if (hasTag(n, "title") && titleText.empty()) {
                xmlChar* content = xmlNodeGetContent(n);
                titleText = folded(content ? reinterpret_cast<const char*>(content) : "");
                xmlFree(content);
                return false;
            }
            if (hasTag(n, "meta") && metaTitle.empty() && attribute(n, "property") == "og:title")
                metaTitle = folded(attribute(n, "content"));
            // Every element other than a script or style is descended into, hidden ones included.
            return !hasTag(n, "script") && !hasTag(n, "style");
        },
        {});
}

bool PageAnalysis::enter(xmlNode* n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content) addText(reinterpret_cast<const char*>(n->content));
        return false;
    }
    // Only the document itself is descended into. Comments and other node kinds are skipped.
    if (n->type != XML_ELEMENT_NODE) return isDocument(n);
    if (isInvisible(n)) return false;
    const std::string_view tag = tagName(n);
    const bool block = isBlockTag(tag);
    // A block closes the run before it, so text in front of the block and text inside it become
    // separate runs.
    if (block) flush();
    Element e;
    e.node = n;
    e.parent = m_open.empty() ? -1 : m_open.back();
    e.headingLevel = headingLevelOf(tag);
    e.emphasis = isEmphasis(n);
    // This counts the flushed characters plus those of the run still open.
    e.textStart = m_position + m_run.chars;
    e.linkStart = m_linkTotal;
    e.homeStart = m_homeTotal;
    n->_private = reinterpret_cast<void*>(static_cast<std::intptr_t>(elements.size() + 1));
    m_open.push_back(static_cast<int>(elements.size()));
    elements.push_back(e);
    if (block) m_blocks.push_back(m_open.back());
    // Only an <a> with href counts as a link. The depths count nested links, so text is link text
    // while any is open.
    if (tag == "a" && hasAttribute(n, "href")) {
        ++m_linkDepth;
        if (isHomeLink(n)) ++m_homeDepth;
    }
    if (e.emphasis) ++m_emphasisDepth;
    if (e.headingLevel) m_headings.push_back(e.headingLevel);
    return true;
}

void PageAnalysis::leave(xmlNode* n) {
    // Nodes that enter refused or that were text were never pushed. For them leave does nothing,
    // which keeps the stacks aligned.
    if (n->type != XML_ELEMENT_NODE || m_open.empty() || indexOf(n) != m_open.back()) return;
    const std::string_view tag = tagName(n);
    if (isBlockTag(tag)) {
        // The block flushes its own text before it is popped, so that text's owner is this block.
        flush();
        m_blocks.pop_back();
    }
    Element& e = elements[m_open.back()];
    // Every element pushed since this one was entered lies in its subtree.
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

void PageAnalysis::addText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length;
        const char32_t c = codePoint(text, i, length);
        if (isBlank(c)) {
            // Blanks add at most one space, never a leading one, and are not counted in chars.
            if (!m_run.text.empty() && m_run.text.back() != ' ' && m_run.text.size() < kShortRunBytes) m_run.text += ' ';
        } else {
            // chars counts code points, not bytes.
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

void PageAnalysis::flush() {
    // The owner is the nearest open block, or else the nearest open element. Text with no owner is
    // dropped, but the position still advances, so later starts stay in page characters.
    const int owner = !m_blocks.empty() ? m_blocks.back() : (!m_open.empty() ? m_open.back() : -1);
    if (m_run.chars > 0 && owner >= 0) {
        Run& r = m_run;
        r.owner = owner;
        r.start = m_position;
        r.headingLevel = m_headings.empty() ? 0 : m_headings.back();
        while (!r.text.empty() && r.text.back() == ' ') r.text.pop_back();
        weigh(r);
        // marksItem reads the text before a long run's text is cleared below.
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

// The element a run's paragraph belongs to: the block holding several lines of its own, or
// the parent of a paragraph element.
int PageAnalysis::groupOf(const Run& r) const {
    const Element& owner = elements[r.owner];
    // A <p> holding one run groups under its parent, so the paragraphs of one <div> share a group.
    // A <div> with several <br>-separated lines is its own group.
    return owner.ownRuns > 1 || owner.parent < 0 ? r.owner : owner.parent;
}

void PageAnalysis::sumUp() {
    // ownRuns must be complete first, because groupOf reads it.
    for (const Run& r : runs) ++elements[r.owner].ownRuns;
    int previousProse = -1;
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        // For example, prose in div A, then a noise line and prose in div B: the prose in B starts
        // a record. The page's first prose run never does.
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
        e.proseRuns += runs[i].isProse;
        e.recordStarts += runs[i].recordStart;
        if (runs[i].isProse && e.firstProseRun < 0) e.firstProseRun = static_cast<int>(i);
        if (e.firstRun < 0) e.firstRun = static_cast<int>(i);
        // Runs are visited in order, so firstRun stays the least index and lastRun the greatest.
        e.lastRun = static_cast<int>(i);
    }
    // Children come after their parents in the list: one backward pass sums every subtree.
    for (size_t i = elements.size(); i-- > 1;) {
        const Element& child = elements[i];
        // Top-level elements, such as those after a stray </html>, have no parent to add to.
        if (child.parent < 0) continue;
        Element& parent = elements[child.parent];
        parent.chars += child.chars;
        parent.linkChars += child.linkChars;
        parent.prose += child.prose;
        parent.noise += child.noise;
        parent.proseRuns += child.proseRuns;
        parent.recordStarts += child.recordStarts;
        if (child.firstProseRun >= 0 && (parent.firstProseRun < 0 || child.firstProseRun < parent.firstProseRun))
            parent.firstProseRun = child.firstProseRun;
        // A child's run range widens its parent's range.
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
        // For example, a <p> with one prose run of 80 adds 80 to the <p>, 80 to its parent and 40
        // to the grandparent. If the owner has several lines, the shares are 80, 40 and 20.
        const double* shares = elements[e].ownRuns > 1 ? lines : paragraph;
        for (int level = 0; level < 3 && e >= 0; ++level, e = elements[e].parent)
            elements[e].local += r.prose * shares[level];
    }
}

}  // namespace autofind
