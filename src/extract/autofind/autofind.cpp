// The automatic finder: the article's element chosen from the weighed page, the headline
// matched, lazy images made loadable and the next-page link found.
#include "extract/autofind/autofind.h"

#include "base/bytes.h"
#include "extract/autofind/htmlpage.h"
#include "extract/autofind/pageanalysis.h"
#include "extract/autofind/pagetext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_set>
#include <vector>

namespace autofind {

namespace {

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
    const std::string headlinePart = compact(titleWithoutSuffix(page.titleText));
    // The site's name is the last part, unless that part is the longest ("栏目-标题").
    const std::string site = parts.size() > 1 && compact(parts.back()) != headlinePart ? compact(parts.back()) : "";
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
    // List-item marks (headings, date lines, cut-off summaries) and prose of the runs before
    // each run; and the first run of the headline or after it.
    std::vector<int> marksBefore(page.runs.size() + 1, 0);
    std::vector<double> proseBefore(page.runs.size() + 1, 0);
    int headlineRun = 0;
    for (size_t r = 0; r < page.runs.size(); ++r) {
        marksBefore[r + 1] = marksBefore[r] + page.runs[r].marksItem;
        proseBefore[r + 1] = proseBefore[r] + page.runs[r].prose;
        if (headline && page.runs[r].start < headline->start) headlineRun = static_cast<int>(r) + 1;
    }
    int body = core;
    const Element& c = elements[core];
    for (int a = c.parent; a >= 0; a = elements[a].parent) {
        const Element& e = elements[a];
        // Prose above the headline (a side column, an introduction of the site) is not the
        // article's: it counts as noise.
        const double aside = proseBefore[std::clamp(headlineRun, e.firstRun, e.lastRun + 1)] - proseBefore[e.firstRun];
        const double addedProse = e.prose - c.prose - aside, addedNoise = e.noise - c.noise + aside;
        const double addedChars = e.chars - c.chars, addedLinks = e.linkChars - c.linkChars;
        if (addedNoise > 3.0 * c.prose) break;
        // More of the article: prose without links, not cut into items with their own heading,
        // date or cut-off summary as teaser lists after an article are (the headline and the
        // date line above the text are such marks too, and count for nothing).
        const int marksAfter = marksBefore[e.lastRun + 1] - marksBefore[c.lastRun + 1];
        // The article's own parts lie after its headline: a block reaching up over the headline
        // adds the page's other blocks (a disclaimer, a notice), not the rest of the text.
        const bool overHeadline = headline && headline->start >= page.start(a) && headline->start < page.start(core);
        if (!overHeadline && addedProse >= 0.1 * c.prose && addedProse >= 1.5 * addedNoise &&
            addedLinks <= 0.15 * addedChars &&
            200.0 * marksAfter <= addedProse &&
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
// else a line near the body that the <title> writes a little differently; else, the <title>
// naming only the site or the column, the heading nearest above the body, the nearest line in
// bold or large type, the longest line alone in its block right above the body, the same in
// the body's first lines; else the <title> without its site suffix.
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
bool isPlaceholder(const std::string& src, const std::unordered_set<std::string>& repeatedSources) {
    if (!isLoadable(src)) return true;
    const std::string lower = bytes::lowerAscii(src);
    for (const char* word : {"blank", "loading", "lazy", "placeholder", "spacer", "grey", "gray", "transparent", "pixel",
                             "1x1", "holder", "default"})
        if (lower.find(word) != std::string::npos) return true;
    return repeatedSources.contains(src);
}

// The body as HTML with a loadable src on lazy images.
std::string bodyHtml(xmlNode* body) {
    // One src shared by several lazy images is a placeholder whatever its name.
    std::unordered_set<std::string> sources, repeated;
    walk(
        body,
        [&](xmlNode* n) {
            if (hasTag(n, "img") && !lazyAddress(n).empty()) {
                const std::string src = attribute(n, "src");
                if (!sources.insert(src).second) repeated.insert(src);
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

std::string inPageCharset(const std::string& utf8Text, bool pageIsUtf8) {
    return pageIsUtf8 ? utf8Text : bytes::utf8ToGbk(utf8Text);
}

std::string toUtf8(const std::string& text, bool pageIsUtf8) { return pageIsUtf8 ? text : bytes::gbkToUtf8(text); }

std::string withoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

// Link texts that mean "the next page", with the arrows and brackets pages put around them.
bool saysNextPage(const std::string& linkText) {
    std::string text = compact(linkText);
    for (const char* decoration : {"[", "]", "【", "】", "<", ">", "《", "》", "»", "«", "›", "‹", "→", "＞", "＜", "〉",
                                   "〈", "(", ")", "（", "）"}) {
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

FoundArticle findArticle(std::string_view pageBytes, const std::string& address, bool pageIsUtf8) {
    HtmlPage parsed(pageBytes, pageIsUtf8);
    FoundArticle found;
    xmlNode* root = parsed.document();
    if (!root) return found;
    const PageAnalysis page(root);
    const std::vector<TitleCandidate> candidates = titleCandidates(page);
    const int body = findBody(page, headlineByTitle(candidates));
    if (body >= 0) found.bodyHtml = inPageCharset(bodyHtml(page.elements[body].node), pageIsUtf8);
    found.title = inPageCharset(findTitle(page, candidates, body), pageIsUtf8);
    found.nextPage = inPageCharset(nextPageLink(root, toUtf8(address, pageIsUtf8)), pageIsUtf8);
    return found;
}

std::string findNextPageLink(std::string_view pageBytes, const std::string& address, bool pageIsUtf8) {
    HtmlPage parsed(pageBytes, pageIsUtf8);
    return inPageCharset(nextPageLink(parsed.document(), toUtf8(address, pageIsUtf8)), pageIsUtf8);
}

}  // namespace autofind
