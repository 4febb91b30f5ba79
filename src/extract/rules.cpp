// The smart rule and the manual rule: which markers cut the title and the body of a page.
#include "extract/rules.h"

#include "app/appcontext.h"
#include "app/bytes.h"
#include "collect/urlhelpers.h"
#include "extract/cleaning.h"
#include "extract/cutting.h"

namespace {

constexpr size_t kMaxKeyLength = 255;

bool holds(const std::string& siteAddress, const std::string& key) {
    return !key.empty() && siteAddress.find(key) != std::string::npos;
}

int searchRows(const RuleLibrary& library, const std::string& key) {
    const int count = library.count();
    for (int row = 1; row <= count; ++row)
        if (holds(library.slots[size_t(row - 1)].webadd, key)) return row;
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
    if (kept > 0 && kept <= kLibrarySlots && holds(library.slots[size_t(kept - 1)].webadd, key)) return;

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

std::string cutBodyBy(const std::string& page, const SiteRule& r) {
    return getblockstr(page, r.nlbzstart, r.nlbzend, r.nlbzhave, r.nlbznohave, r.nlbzchave, r.nlbznochave, true);
}

std::string cutTitleBy(const std::string& page, const SiteRule& r) {
    return getblockstr(page, r.btbzstart, r.btbzend, r.btbzhave, r.btbznohave, r.btbzchave, r.btbznochave, false);
}

std::string smartTitle(const RuleLibrary& library, const std::string& page) {
    const int matched = library.matchedRow;
    std::string title;
    if (matched > 0) title = cutTitleBy(page, library.slots[size_t(matched - 1)]);
    if (title.empty() && matched != 1) title = cutTitleBy(page, library.slots[0]);
    if (title.empty()) title = getblockstr(page, "<h1 ", "</h1>", "", "", "", "", false);
    return title;
}

const std::string& fullStop(PageCharset charset) {
    static const std::string gbk = bytes::gbk(u8"。");
    static const std::string utf8 = reinterpret_cast<const char*>(u8"。");
    return charset == PageCharset::Utf8 ? utf8 : gbk;
}

std::string smartBody(const RuleLibrary& library, const std::string& page, PageCharset charset) {
    const int matched = library.matchedRow;
    std::string body;
    if (matched > 0) body = cutBodyBy(page, library.slots[size_t(matched - 1)]);
    // The first rows of the library are its most general rules.
    for (int row = 1; row <= 4 && body.empty(); ++row)
        if (row != matched) body = cutBodyBy(page, library.slots[size_t(row - 1)]);
    // Two common layouts: an "artibody" or a "content" block holding a full stop.
    if (body.empty()) body = getblockstr(page, "<div", "</div>", "artibody ", "", fullStop(charset), "", true);
    if (body.empty()) body = getblockstr(page, "<div", "</div>", "content ", "", fullStop(charset), "", true);
    return body;
}

// Turns the body's links relative to the page into absolute ones.
std::string repairLinks(const std::string& body, const std::string& address) {
    std::string out = body;
    const int lastSlash = lastcharpos("/", address);
    if (lastSlash > 1) out = replaceall("./", address.substr(0, size_t(lastSlash - 1)) + "/", out);
    return replaceall("=\"/", "=\"" + gethostpart(address) + "/", out);
}

}  // namespace

std::string gethostpart(const std::string& address) {
    const size_t dot = address.find('.');
    if (dot == std::string::npos) return address;
    const size_t slash = address.find('/', dot);
    return slash == std::string::npos ? address : address.substr(0, slash);
}

std::string clwebzn(AppContext& ctx, const std::string& page, const std::string& address, int kind,
                    PageCharset charset) {
    RuleLibrary& library = ctx.library;
    lookUpRow(library, address);
    if (kind == kCutTitle) return smartTitle(library, page);

    const auto& s = ctx.settings;
    std::string body = clwebclear(smartBody(library, page, charset), s.CheckBox6.get(), s.CheckBox7.get(),
                                  s.CheckBox8.get());
    body = repairLinks(body, address);
    const int matched = library.matchedRow;
    if (matched > 0 && matched <= library.count()) ctx.settings.Edit16 = library.slots[size_t(matched - 1)].nextpage;
    return body;
}

std::string clwebman(AppContext& ctx, const std::string& page, int kind) {
    const auto& s = ctx.settings;
    if (kind == kCutTitle)
        return getblockstr(page, s.Edit33.get(), s.Edit34.get(), s.Edit35.get(), s.Edit36.get(), "", "", false);
    const std::string body =
        getblockstr(page, s.Edit37.get(), s.Edit38.get(), s.Edit39.get(), s.Edit40.get(), "", "", true);
    return clwebclear(body, s.CheckBox6.get(), s.CheckBox7.get(), s.CheckBox8.get());
}
