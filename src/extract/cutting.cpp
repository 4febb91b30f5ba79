// Marker cutting: the rule cutter with tag and content filters, the opening-tag finder and the list-driven title cutter.
#include "extract/cutting.h"

#include "base/bytes.h"
#include "extract/markerblock.h"
#include "state/collectorsettings.h"
#include "state/host.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t npos = std::string_view::npos;

// A start marker such as "<div" leaves the rest of its opening tag in front of the content.
bool leavesTagRest(std::string_view marker) { return !marker.empty() && marker.front() == '<' && marker.back() != '>'; }

// The text after the first ">" when no "<" comes before it; the text itself otherwise.
std::string_view dropTagRest(std::string_view text) {
    const size_t gt = text.find('>');
    if (gt == npos || text.substr(0, gt).find('<') != npos) return text;
    return text.substr(gt + 1);
}

// Answers the tag filters of the cutter for successive matches of its start marker. The tag is the
// one gettagstr gives; its bounds only move forward from match to match, so the next ">", the last
// "<" and the next occurrence of each filter text are remembered instead of looked for again.
class TagFilter {
public:
    TagFilter(std::string_view page, std::string have, std::string notHave)
        : m_page(page), m_have(std::move(have)), m_notHave(std::move(notHave)) {}

    bool active() const { return !m_have.empty() || !m_notHave.empty(); }

    // The match at `match` of the text that begins at `textBegin`.
    bool accepts(size_t textBegin, size_t match) {
        const size_t end = nextGreater(match);
        size_t begin = match;
        if (m_page[match] != '<') {
            const size_t lt = lastLessBefore(match);
            begin = (lt != npos && lt >= textBegin) ? lt + 1 : textBegin;
        }
        if (!m_have.empty() && !contains(m_have, m_haveAt, begin, end)) return false;
        if (!m_notHave.empty() && contains(m_notHave, m_notHaveAt, begin, end)) return false;
        return true;
    }

private:
    size_t nextGreater(size_t from) {
        if (m_gtAt == npos || m_gtAt < from) {
            const void* hit = std::memchr(m_page.data() + from, '>', m_page.size() - from);
            m_gtAt = hit ? static_cast<const char*>(hit) - m_page.data() : m_page.size();
        }
        return m_gtAt;
    }
    size_t lastLessBefore(size_t pos) {
        for (; m_ltScanned < pos; ++m_ltScanned)
            if (m_page[m_ltScanned] == '<') m_ltAt = m_ltScanned;
        return m_ltAt;
    }
    // Where a filter text was last found: its first occurrence at or after an earlier tag's begin.
    struct Memo {
        bool searched = false;
        size_t at = npos;
    };
    // Whether the needle occurs, ignoring case, inside [begin, end).
    bool contains(std::string_view needle, Memo& memo, size_t begin, size_t end) {
        if (!memo.searched || (memo.at != npos && memo.at < begin)) {
            memo.at = bytes::findNoCase(m_page, needle, begin);
            memo.searched = true;
        }
        return memo.at != npos && memo.at + needle.size() <= end;
    }

    std::string_view m_page;
    std::string m_have, m_notHave;
    Memo m_haveAt, m_notHaveAt;
    size_t m_gtAt = npos;
    size_t m_ltAt = npos, m_ltScanned = 0;
};

}  // namespace

std::string gettagstr(const std::string& text, size_t pos) {
    const size_t from = pos == 0 ? 0 : std::min(pos - 1, text.size());
    const size_t gt = text.find('>', from);
    const size_t end = gt == std::string::npos ? text.size() : gt;
    size_t begin = from;
    if (from >= end || text[from] != '<') {
        const size_t lt = from == 0 ? std::string::npos : text.rfind('<', from - 1);
        begin = lt == std::string::npos ? 0 : lt + 1;
    }
    return text.substr(begin, end - begin);
}

std::string getblockstr(const std::string& page, const std::string& start, const std::string& end,
                        const std::string& tagHave, const std::string& tagNotHave, const std::string& contentHave,
                        const std::string& contentNotHave, bool all) {
    const std::string s = bytes::lowerAscii(start);
    const std::string e = bytes::lowerAscii(end);
    TagFilter tags(page, bytes::lowerAscii(tagHave), bytes::lowerAscii(tagNotHave));

    std::string result, scratch;
    size_t at = 0;  // the text still to cut is page[at..]
    while (at < page.size()) {
        size_t match = bytes::findNoCase(page, s, at);
        if (tags.active()) {
            // A refused opening tag is passed over together with its start marker.
            while (match != npos && !tags.accepts(at, match)) {
                at = match + s.size();
                match = bytes::findNoCase(page, s, at);
            }
        }
        if (match == npos) break;
        const auto block = findMarkerBlock(page, match + s.size(), s, e);
        if (!block) break;
        at = block->next;
        std::string_view piece = markerBlockContent(page, *block, e, scratch);
        // An empty span ends the search, even when more pieces are wanted.
        if (piece.empty()) break;
        if (leavesTagRest(s)) piece = dropTagRest(piece);

        if (!contentHave.empty() && piece.find(contentHave) == npos) continue;
        if (!contentNotHave.empty() && piece.find(contentNotHave) != npos) continue;
        // Pieces are parts of the page: room for the whole page spares growing a large result step by step.
        if (all && result.empty()) result.reserve(page.size());
        if (all && !result.empty()) result += "<hr>";
        result.append(piece);
        if (!all) break;
    }
    return result;
}

std::string clwebstr(ExtractionScope scope, const std::string& page, const std::vector<std::string>& startCodes,
                     const std::vector<std::string>& endCodes, int codeNumber, const std::string& label) {
    const auto fail = [&](std::u8string_view reason) {
        static const std::string kFailed = bytes::gbk(u8"失败");
        static const std::string kColon = bytes::gbk(u8"：");
        if (scope.host) scope.host->log(kFailed + std::to_string(codeNumber) + kColon + label + bytes::gbk(reason));
        return std::string("no");
    };

    const std::string* code = nullptr;
    size_t found = npos;
    for (const auto& candidate : startCodes) {
        found = bytes::findNoCase(page, candidate);
        if (found != npos) {
            code = &candidate;
            break;
        }
    }
    if (!code) return fail(u8" :不存在开始代码");

    std::string_view rest = std::string_view(page).substr(found + code->size());
    if (scope.settings.CheckBox4.get() && leavesTagRest(*code)) rest = dropTagRest(rest);

    // A cut of a few bytes is kept only until a later end code gives a longer one.
    std::string_view cut;
    bool lastTriedFound = false;
    for (const auto& candidate : endCodes) {
        const size_t at = bytes::findNoCase(rest, candidate);
        lastTriedFound = at != npos;
        if (!lastTriedFound) continue;
        cut = rest.substr(0, at);
        if (cut.size() > 5) break;
    }
    if (!cut.empty() || lastTriedFound) return std::string(cut);
    return fail(u8" :不存在结束代码");
}
