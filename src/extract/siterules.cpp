// The smart rule and the manual rule: which markers cut the title and the body of a page.
#include "extract/siterules.h"

#include "base/address.h"
#include "base/bytes.h"
#include "extract/cleaning.h"
#include "extract/cutting.h"
#include "extract/autofind/autofind.h"
#include "state/articlestate.h"
#include "state/collectorsettings.h"
#include "state/rulelibrary.h"

#include <algorithm>
#include <functional>

namespace {

constexpr size_t kMaxKeyLength = 255;

bool holds(const std::string& siteAddress, const std::string& key) {
    return !key.empty() && siteAddress.find(key) != std::string::npos;
}

int searchRows(const RuleLibrary& library, const std::string& key) {
    const int count = library.count();
    for (int row = 1; row <= count; ++row)
        if (holds(library.at(size_t(row - 1)).webadd, key)) return row;
    return 0;
}

// The page address as the library's site addresses are written: lower case, no scheme.
std::string lookupKey(const std::string& address) {
    std::string key = bytes::lowerAscii(address);
    // Library site addresses carry no scheme; an https address must find its site as well.
    for (const std::string scheme : {"https://", "http://"})
        for (size_t at; (at = key.find(scheme)) != std::string::npos;) key.erase(at, scheme.size());
    if (key.size() > kMaxKeyLength) key.resize(kMaxKeyLength);
    return key;
}

// Finds the page's row, trying the key, then the key cut at its "/" one part at a time, then
// the host name without its first label. The row matched before is kept while it still fits.
void lookUpRow(RuleLibrary& library, const std::string& address) {
    std::string key = lookupKey(address);
    const int kept = library.matchedRow;
    if (kept > 0 && kept <= kLibrarySlots && holds(library.at(size_t(kept - 1)).webadd, key)) return;

    int row = searchRows(library, key);
    while (row == 0 && key.find('/') != std::string::npos) {
        key.resize(key.rfind('/'));
        row = searchRows(library, key);
    }
    if (row == 0 && key.find('.') != std::string::npos) {
        key.erase(0, key.find('.') + 1);
        row = searchRows(library, key);
    }
    library.matchedRow = row;
}

// One cut of getblockstr with the rule's texts in the page's charset.
std::string cutBy(const std::string& page, PageCharset cs, const std::string& start, const std::string& end,
                  const std::string& tagHave, const std::string& tagNotHave, const std::string& contentHave,
                  const std::string& contentNotHave, bool all) {
    return getblockstr(page, inPageCharset(start, cs), inPageCharset(end, cs), inPageCharset(tagHave, cs),
                       inPageCharset(tagNotHave, cs), inPageCharset(contentHave, cs), inPageCharset(contentNotHave, cs),
                       all);
}

std::string cutBodyBy(const std::string& page, const SiteRule& r, PageCharset cs) {
    return cutBy(page, cs, r.nlbzstart, r.nlbzend, r.nlbzhave, r.nlbznohave, r.nlbzchave, r.nlbznochave, true);
}

std::string cutTitleBy(const std::string& page, const SiteRule& r, PageCharset cs) {
    return cutBy(page, cs, r.btbzstart, r.btbzend, r.btbzhave, r.btbznohave, r.btbzchave, r.btbznochave, false);
}

std::string smartTitle(const RuleLibrary& library, const std::string& page, PageCharset charset) {
    const int matched = library.matchedRow;
    std::string title;
    if (matched > 0) title = cutTitleBy(page, library.at(size_t(matched - 1)), charset);
    if (title.empty() && matched != 1) title = cutTitleBy(page, library.at(0), charset);
    if (title.empty()) title = getblockstr(page, "<h1 ", "</h1>", "", "", "", "", false);
    return title;
}

const std::string& fullStop(PageCharset charset) {
    static const std::string gbk = bytes::gbk(u8"。");
    static const std::string utf8 = bytes::gbkToUtf8(gbk);
    return charset == PageCharset::Utf8 ? utf8 : gbk;
}

std::string smartBody(const RuleLibrary& library, const std::string& page, PageCharset charset) {
    const int matched = library.matchedRow;
    std::string body;
    if (matched > 0) body = cutBodyBy(page, library.at(size_t(matched - 1)), charset);
    // The first rows of the library are its most general rules.
    for (int row = 1; row <= 4 && body.empty(); ++row)
        if (row != matched) body = cutBodyBy(page, library.at(size_t(row - 1)), charset);
    // Two common layouts: an "artibody" or a "content" block holding a full stop.
    if (body.empty()) body = getblockstr(page, "<div", "</div>", "artibody ", "", fullStop(charset), "", true);
    if (body.empty()) body = getblockstr(page, "<div", "</div>", "content ", "", fullStop(charset), "", true);
    return body;
}

size_t pageHash(const std::string& page) { return std::hash<std::string>{}(page); }

bool isKeptPage(const FoundOnPage& kept, const std::string& address, size_t hash) {
    return !kept.address.empty() && kept.address == address && kept.pageHash == hash;
}

// The finder's result for the page, which is parsed only when it is not the page kept.
const FoundOnPage& foundOn(ArticleState& a, const std::string& page, const std::string& address, PageCharset charset) {
    const size_t hash = pageHash(page);
    FoundOnPage& kept = a.foundOnPage;
    if (isKeptPage(kept, address, hash)) return kept;
    autofind::FoundArticle found = autofind::findArticle(page, address, charset == PageCharset::Utf8);
    kept = FoundOnPage{address, hash, std::move(found.title), std::move(found.bodyHtml), std::move(found.nextPage)};
    return kept;
}

// The finder's title is plain text; the template takes HTML, as a cut title is.
std::string asHtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

}  // namespace

std::string inPageCharset(const std::string& gbkText, PageCharset charset) {
    if (charset == PageCharset::Gbk) return gbkText;
    const bool ascii = std::all_of(gbkText.begin(), gbkText.end(), [](char c) { return (unsigned char)c < 0x80; });
    return ascii ? gbkText : bytes::gbkToUtf8(gbkText);
}

std::string clwebzn(ExtractionScope scope, const std::string& page, const std::string& address, int kind,
                    PageCharset charset) {
    RuleLibrary& library = scope.library;
    lookUpRow(library, address);
    // A page that no row describes is cut by the automatic finder when it finds an article
    // there; otherwise by the first rows and the built-in guesses, as always.
    const FoundOnPage* found = nullptr;
    if (library.matchedRow == 0 && scope.settings.autofind.get()) {
        found = &foundOn(scope.article, page, address, charset);
        if (found->bodyHtml.empty()) found = nullptr;
    }
    if (kind == kCutTitle) return found && !found->title.empty() ? asHtmlText(found->title) : smartTitle(library, page, charset);

    const auto& s = scope.settings;
    scope.article.foundOnPage.cutByFinder = found != nullptr;
    std::string body = clwebclear(found ? found->bodyHtml : smartBody(library, page, charset), s.CheckBox6.get(),
                                  s.CheckBox7.get(), s.CheckBox8.get());
    body = absoluteLinks(body, address);
    const int matched = library.matchedRow;
    if (matched > 0 && matched <= library.count()) scope.settings.Edit16 = library.at(size_t(matched - 1)).nextpage;
    return body;
}

const std::string* finderNextPage(const ArticleState& article, const std::string& page) {
    const FoundOnPage& kept = article.foundOnPage;
    if (!kept.cutByFinder || !isKeptPage(kept, article.currentAddress, pageHash(page))) return nullptr;
    return &kept.nextPage;
}

std::string clwebman(ExtractionScope scope, const std::string& page, int kind, PageCharset charset) {
    const auto& s = scope.settings;
    if (kind == kCutTitle)
        return cutBy(page, charset, s.Edit33.get(), s.Edit34.get(), s.Edit35.get(), s.Edit36.get(), "", "", false);
    std::string body = cutBy(page, charset, s.Edit37.get(), s.Edit38.get(), s.Edit39.get(), s.Edit40.get(), "", "", true);
    return clwebclear(std::move(body), s.CheckBox6.get(), s.CheckBox7.get(), s.CheckBox8.get());
}
