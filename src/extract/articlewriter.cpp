// The article writer: source copy, cutting, the filled template, the import list and the next page.
#include "extract/articlewriter.h"

#include "base/address.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/replaceall.h"
#include "extract/cleaning.h"
#include "extract/cutting.h"
#include "state/articlestate.h"
#include "state/browser.h"
#include "state/collectorsettings.h"
#include "state/folders.h"
#include "state/host.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

namespace {

using bytes::gbk;

// Paths are cut to this many bytes before ".htm", as the import list has always had them.
constexpr size_t kMaxPathBytes = 250;
// The folder is never cut, and a deep folder still leaves a name this long.
constexpr size_t kMinNameBytes = 64;
// A file name on disk (UTF-8) stays below the file system's 255 bytes, with room for the
// suffix of the temporary file it is written through.
constexpr size_t kMaxNameOnDisk = 240;

std::string utf8(std::u8string_view text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size()); }

struct Literals {
    std::string contentFailed = gbk(u8"获取内容失败5：");
    std::string titlePlaceholder = gbk(u8"vk文章标题");
    std::string bodyPlaceholder = gbk(u8"vk正文内容");
    std::string openQuote = gbk(u8"“");
    std::string sourceLinkHead = gbk(u8"<PRE id=\"vuvivove\">原文网址:<a href=\"");
    std::string sourceLinkHeadUtf8 = utf8(u8"<PRE id=\"vuvivove\">原文网址:<a href=\"");
    std::string nextLinkText = gbk(u8"\">下一页");
    std::string nextLinkTextUtf8 = utf8(u8"\">下一页");
};

const Literals& lit() {
    static const Literals literals;
    return literals;
}

// The text cut to at most maxBytes without splitting a double-byte character.
std::string cutAtCharacter(const std::string& gbkText, size_t maxBytes) {
    if (gbkText.size() <= maxBytes) return gbkText;
    size_t end = 0;
    while (end < gbkText.size()) {
        const size_t step = bytes::gbkCharLength(gbkText, end);
        if (end + step > maxBytes) break;
        end += step;
    }
    return gbkText.substr(0, end);
}

bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The name walked character by character: a lead byte shields only a byte that can end a
// double-byte character, so a "/", "\\" or control byte after a stray lead byte is still seen.
// Path separators become "I"; control bytes (DEL included) go.
std::string withSafeBytes(const std::string& gbkName) {
    std::string out;
    out.reserve(gbkName.size());
    for (size_t i = 0; i < gbkName.size(); ++i) {
        const unsigned char c = gbkName[i];
        if (bytes::isGbkLeadByte(c) && i + 1 < gbkName.size() && bytes::isGbkTrailByte(gbkName[i + 1])) {
            out.append(gbkName, i++, 2);
        } else if (c == '/' || c == '\\') {
            out += 'I';
        } else if (!isControlByte(c)) {
            out += char(c);
        }
    }
    return out;
}

// Cuts the name for the path's 250 bytes (never into the folder) and for the file system.
std::string fitName(const std::string& folder, const std::string& gbkName) {
    const size_t budget = std::max(folder.size() < kMaxPathBytes ? kMaxPathBytes - folder.size() : 0, kMinNameBytes);
    return cutAtCharacter(gbkName, budget);
}

std::string fitOnDisk(std::string gbkName, const std::string& extension) {
    gbkName = withSafeBytes(gbkName);
    while (!gbkName.empty() && files::fsName(gbkName + extension).size() > kMaxNameOnDisk)
        gbkName = cutAtCharacter(gbkName, gbkName.size() - 1);
    return gbkName;
}

std::string withSlash(const std::string& folder) {
    return (folder.empty() || folder.back() == '/') ? folder : folder + "/";
}

// The page in the line-list form, with no more copies of a large page than that one.
std::string loadPage(const ExtractionScope& scope, const std::string& sourceFile, std::string pageText) {
    std::string page;
    if (!sourceFile.empty()) page = files::readOrThrow(sourceFile);
    else if (!pageText.empty()) page = std::move(pageText);
    else if (scope.browser) page = scope.browser->bodyHtml();
    bytes::makeLineList(page);
    return page;
}

std::string cut(const ExtractionScope& scope, const std::string& page, int kind, PageCharset charset) {
    if (scope.settings.RadioButton3.get()) return clwebzn(scope, page, scope.article.currentAddress, kind, charset);
    return clwebman(scope, page, kind, charset);
}

// The pages of one article are remembered from its first page on.
void notePage(const ExtractionScope& scope, ArticleState& a) {
    if (a.articleText.empty() || a.pagesOfArticle != a.articleAddress) {
        // A caller that began the next article without finishing the last one: its pages are
        // written while the text they hold is still there, else they cannot be written at all.
        const bool textKept = std::all_of(a.pendingPages.begin(), a.pendingPages.end(),
                                          [&](const PendingArticlePage& p) { return p.textLength <= a.articleText.size(); });
        if (textKept) finishArticle(scope);
        a.pendingPages.clear();
        a.articlePages.clear();
        a.pagesOfArticle = a.articleAddress;
        a.articlePages.insert(bytes::lowerAscii(a.articleAddress));
    }
    a.articlePages.insert(bytes::lowerAscii(a.currentAddress));
}

// The link-text fallback: the "下一页" link made absolute against the current address.
std::string nextPageByLinkText(const std::string& page, const std::string& current, PageCharset charset) {
    const std::string link = getnextlink(page, charset);
    if (link.empty() || bytes::lowerAscii(current).find(bytes::lowerAscii(link)) != std::string::npos) return {};
    return absoluteLink(link, current);
}

std::string replacePlain(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string sourceLinkBlock(const std::string& articleAddress, PageCharset charset) {
    const std::string& head = charset == PageCharset::Utf8 ? lit().sourceLinkHeadUtf8 : lit().sourceLinkHead;
    return head + articleAddress + "\" target=\"_blank\">" + articleAddress + "</PRE>";
}

// The GBK template filled with the title and the article text, in the page's charset.
std::string fillTemplate(const std::string& templateText, const std::string& title, const std::string& text,
                         PageCharset charset) {
    std::string page = templateText;
    if (charset == PageCharset::Gbk) {
        page = replaceall("vktitle", title, page);
        page = replaceall(lit().titlePlaceholder, title, page);
        page = replaceall(lit().bodyPlaceholder, text, page);
    } else {
        // The placeholders are found in the GBK template, where GBK rules apply, and marked
        // with control bytes that survive the conversion; then the UTF-8 texts go in.
        const std::string titleMark = "\x01vk\x02", headingMark = "\x01vk\x03", bodyMark = "\x01vk\x04";
        page = replaceall("vktitle", titleMark, page);
        page = replaceall(lit().titlePlaceholder, headingMark, page);
        page = replaceall(lit().bodyPlaceholder, bodyMark, page);
        page = bytes::gbkToUtf8(page);
        page = replaceall(" content=\"text/html; charset=gb2312\"", " content=\"text/html; charset=utf-8\"", page);
        page.reserve(page.size() + 2 * title.size() + text.size());
        page = replacePlain(page, titleMark, title);
        page = replacePlain(page, headingMark, title);
        page = replacePlain(page, bodyMark, text);
    }
    // Lazy-loading images: the real address becomes the image's only src.
    if (page.find(" original=") != std::string::npos) page = replaceall(" original=", "   src=", page);
    delblockInPlace(page, "src=\"", " real_", "", ">");
    return page;
}

// The page as it is written: the template filled with the first textLength bytes of the article.
std::string filledPage(const ArticleState& a, const PendingArticlePage& pending) {
    const PageCharset charset = pending.utf8 ? PageCharset::Utf8 : PageCharset::Gbk;
    const std::string& form = *pending.templateText;
    if (pending.textLength == a.articleText.size()) return fillTemplate(form, pending.title, a.articleText, charset);
    return fillTemplate(form, pending.title, a.articleText.substr(0, pending.textLength), charset);
}

// The template as this page reads it; shared with the pages before while it stays the same.
std::shared_ptr<const std::string> readTemplate(const ExtractionScope& scope) {
    auto text = bytes::toLineList(files::readOrThrow(templateFile(scope.folders)));
    const auto& pending = scope.article.pendingPages;
    if (!pending.empty() && *pending.back().templateText == text) return pending.back().templateText;
    return std::make_shared<const std::string>(std::move(text));
}

// The path is to hold this page; a path an earlier page wrote moves to the end, as its write would.
void notePendingPage(ArticleState& a, PendingArticlePage page) {
    std::erase_if(a.pendingPages, [&](const PendingArticlePage& p) { return p.path == page.path; });
    a.pendingPages.push_back(std::move(page));
}

std::string articlePagePath(const std::string& outFolder, const std::string& articleAddress, const std::string& title,
                            bool reprocessing) {
    // Only the file name is cleaned; the folder is the user's and stays as it is.
    std::string name = fitName(outFolder, getpagename(articleAddress, title, ""));
    name = withSafeBytes(name);
    name = replaceall("\"", lit().openQuote, name);
    for (const char* tag : {"<br>", "<b>", "<Ib>"}) name = replaceall(tag, " ", name);
    name = replaceall("?", ".", name);
    // A source copy maps back to its article page.
    if (reprocessing) name = replacePlain(name, "~1", "");
    return outFolder + fitOnDisk(name, ".htm") + ".htm";
}

// Re-extraction lists its pages in the output folder's import list, also when no run has set
// one up since the program started; a missing list starts with its header line.
std::string reprocessingImportList(const std::string& outFolder) {
    const std::string path = outFolder + outputlayout::importListName();
    if (!files::exists(path)) files::writeWhole(path, outputlayout::importListHeader() + "\r\n");
    return path;
}

std::string sourceCopyPath(const std::string& outFolder, const std::string& currentAddress) {
    const std::string folder = outFolder + outputlayout::sourceFolder();
    return folder + fitOnDisk(fitName(folder, getpagename(currentAddress, "vkf", "") + "~1"), ".htm") + ".htm";
}

// The pieces appended with one allocation at most, and that one to at least twice the room: a
// page-sized body never leaves the text in a buffer twice its size, a long article grows
// by doubling.
void appendToArticle(std::string& text, std::initializer_list<std::string_view> pieces) {
    size_t needed = text.size();
    for (auto piece : pieces) needed += piece.size();
    if (needed > text.capacity()) text.reserve(std::max(needed, 2 * text.capacity()));
    for (auto piece : pieces) text.append(piece);
}

// The charset named by the first <meta> that declares one (charset=..., in its own
// attribute or inside content="..."), lower-cased; empty when none does.
std::string declaredCharset(const std::string& page) {
    constexpr size_t npos = std::string::npos;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto token = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':';
    };
    for (size_t meta = bytes::findNoCase(page, "<meta"); meta != npos; meta = bytes::findNoCase(page, "<meta", meta + 5)) {
        const size_t close = page.find('>', meta);
        const std::string_view tag = std::string_view(page).substr(meta, close == npos ? npos : close - meta);
        for (size_t at = bytes::findNoCase(tag, "charset"); at != npos; at = bytes::findNoCase(tag, "charset", at + 7)) {
            size_t i = at + 7;
            while (i < tag.size() && blank(tag[i])) ++i;
            if (i >= tag.size() || tag[i] != '=') continue;
            ++i;
            while (i < tag.size() && (blank(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
            size_t end = i;
            while (end < tag.size() && token(tag[end])) ++end;
            if (end > i) return bytes::lowerAscii(tag.substr(i, end - i));
        }
    }
    return {};
}

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) and holds at least one non-ASCII character.
bool isUtf8WithNonAscii(std::string_view text) {
    bool nonAscii = false;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else return false;
        if (i + length > text.size()) return false;
        const unsigned char second = text[i + 1];
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return nonAscii;
}

bool isTagBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The href attribute of the <a> tag whose ">" is at `close`, as written (not decoded); none
// when the tag there is not a link or has no href. The tag is read from its nearest "<".
std::optional<std::string> hrefOfTagClosedAt(const std::string& page, size_t close) {
    const size_t open = page.rfind('<', close);
    if (open == std::string::npos || open + 2 >= close || bytes::lowerAscii(page[open + 1]) != 'a' ||
        !isTagBlank(page[open + 2]))
        return std::nullopt;
    std::optional<std::string> href;
    size_t i = open + 2;
    while (i < close) {
        if (page[i] == '>') return std::nullopt;  // the tag ended before
        if (isTagBlank(page[i]) || page[i] == '/') {
            ++i;
            continue;
        }
        const size_t nameStart = i;
        while (i < close && !isTagBlank(page[i]) && page[i] != '=' && page[i] != '/' && page[i] != '>') ++i;
        const std::string name = bytes::lowerAscii(std::string_view(page).substr(nameStart, i - nameStart));
        while (i < close && isTagBlank(page[i])) ++i;
        if (i >= close || page[i] != '=') continue;  // an attribute without a value
        ++i;
        while (i < close && isTagBlank(page[i])) ++i;
        size_t valueStart = i, valueEnd;
        if (i < close && (page[i] == '"' || page[i] == '\'')) {
            valueStart = i + 1;
            valueEnd = page.find(page[i], valueStart);
            // A quote left open runs past the tag's end: the ">" is inside a value.
            if (valueEnd == std::string::npos || valueEnd >= close) return std::nullopt;
            i = valueEnd + 1;
        } else {
            while (i < close && !isTagBlank(page[i]) && page[i] != '>') ++i;
            valueEnd = i;
        }
        if (name == "href" && !href) href = page.substr(valueStart, valueEnd - valueStart);
    }
    return href;
}

}  // namespace

bool templateHoldsPlaceholders(const std::string& gbkTemplate) {
    const std::string page = bytes::toLineList(gbkTemplate);
    // The writer's own replacement, so a placeholder counts exactly where it would be filled.
    return replaceall(lit().titlePlaceholder, "", page) != page && replaceall(lit().bodyPlaceholder, "", page) != page;
}

PageCharset pageCharset(const std::string& page) {
    const std::string declared = declaredCharset(page);
    if (declared == "utf-8" || declared == "utf8") return PageCharset::Utf8;
    // Bytes that are valid UTF-8 and not plain ASCII are UTF-8 whatever a legacy label says
    // (a page saved by a browser keeps its old label): GBK text is practically never valid UTF-8.
    return isUtf8WithNonAscii(page) ? PageCharset::Utf8 : PageCharset::Gbk;
}

std::string getnextlink(const std::string& page, PageCharset charset) {
    const std::string& marker = charset == PageCharset::Utf8 ? lit().nextLinkTextUtf8 : lit().nextLinkText;
    for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
        // Text in a <span class="..."> or a link without an address is no link.
        const auto href = hrefOfTagClosedAt(page, at + 1);
        if (!href) continue;
        const std::string target = bytes::lowerAscii(bytes::trim(*href));
        if (target.empty() || target[0] == '#' || target.starts_with("javascript:")) return {};
        if (href->find_first_of("+'") != std::string::npos) return {};
        return *href;
    }
    return {};
}

NextPage findNextPage(const std::string& page, PageCharset charset, const std::string& marker,
                      const std::string& currentAddress, int pageCounter, const std::string* finderLink) {
    NextPage next{"", pageCounter};
    const std::string pagingBase = getpagingbase(currentAddress, marker);
    const std::string extension = getextension(currentAddress);
    const auto onPage = [&](const std::string& candidate) { return bytes::containsNoCase(page, candidate); };
    // Numbered pages often start at 2: a first page also tries the number 2.
    const auto tryTwoOnFirstPage = [&] {
        if (next.pageCounter != 1) return false;
        next.pageCounter = 2;
        return true;
    };

    if (marker.size() >= 2 && marker.find_first_of("&?") != std::string::npos) {
        const auto candidate = [&] { return marker + std::to_string(next.pageCounter) + extension; };
        std::string found = candidate();
        if (!onPage(found)) {
            tryTwoOnFirstPage();
            found = candidate();
            if (!onPage(found)) found = replacePlain(found, "&", "&amp;");
            if (!onPage(found)) found.clear();
        }
        if (!found.empty()) {
            next.address = pagingBase + replacePlain(found, "&amp;", "&");
            return next;
        }
    } else {
        const std::string stem = getpagename(currentAddress, "", marker);
        const size_t slash = pagingBase.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : pagingBase.substr(0, slash);
        const auto candidate = [&] { return stem + marker + std::to_string(next.pageCounter) + extension; };
        if (onPage(candidate()) || (tryTwoOnFirstPage() && onPage(candidate()))) {
            next.address = folder + "/" + candidate();
            return next;
        }
    }
    // The finder judged every link by its whole text and its site: its answer stands, also "none".
    next.address = finderLink ? *finderLink : nextPageByLinkText(page, currentAddress, charset);
    return next;
}

void savestrtofile(ExtractionScope scope, const std::string& listFile, const std::string& line, bool onlyIfAbsent) {
    if (listFile.empty()) return;
    scope.article.listFiles.append(listFile, line, onlyIfAbsent);
}

void resetImportListIndex(ExtractionScope scope) { scope.article.listFiles.reset(); }

NextPage predictNextPage(const std::string& marker, const std::string& address, int pageCounter,
                         const std::string& pageBytes) {
    if (marker.empty()) return {{}, pageCounter};
    // The raw page, not the writer's cleaned copy: cleaning only removes text, so a
    // candidate the writer finds is found here too, and the guess costs one search.
    return findNextPage(pageBytes, pageCharset(pageBytes), marker, address, pageCounter);
}

void finishArticle(ExtractionScope scope) {
    ArticleState& a = scope.article;
    std::vector<PendingArticlePage> pending;
    pending.swap(a.pendingPages);
    // Every page is tried; the first failure is reported when the others are written.
    std::exception_ptr failure;
    for (const auto& page : pending) {
        try {
            files::writeWholeUnsynced(page.path, filledPage(a, page));
        } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

std::string clwebnl(ExtractionScope scope, int reprocessFlag, const std::string& sourceFile, std::string pageText,
                    int reportFlag) {
    if (scope.stop.get()) {
        finishArticle(scope);
        return {};
    }
    auto& s = scope.settings;
    ArticleState& a = scope.article;
    if (s.Edit3.get().empty()) s.Edit3 = scope.folders.dataFolder + outputlayout::defaultFolderName();
    const std::string outFolder = withSlash(s.Edit3.get());
    files::makeDirs(outFolder);
    const bool collecting = sourceFile.empty();
    notePage(scope, a);

    std::string page = loadPage(scope, sourceFile, std::move(pageText));
    const PageCharset charset = pageCharset(page);
    delblockInPlace(page, "/*", "*/", "", "");
    if (collecting) files::writeWholeUnsynced(sourceCopyPath(outFolder, a.currentAddress), page);

    std::string body = cut(scope, page, kCutBody, charset);
    if (body == "no" || body.size() < 4) {
        if (collecting) {
            savestrtofile(scope, a.failedListPath, a.currentAddress, false);
            if (reportFlag == 1 && scope.host) scope.host->log(lit().contentFailed + a.currentAddress);
        }
        // The run ends the article here.
        finishArticle(scope);
        return "no";
    }

    std::string result;
    if (reprocessFlag == 0 && !s.Edit16.get().empty()) {
        const NextPage next =
            findNextPage(page, charset, s.Edit16.get(), a.currentAddress, a.pageCounter, finderNextPage(a, page));
        a.pageCounter = next.pageCounter;
        result = next.address;
        // Pages that name each other as next page would otherwise be followed without end.
        if (!result.empty() &&
            (a.articlePages.contains(bytes::lowerAscii(result)) || a.articlePages.size() >= kMaxPagesPerArticle))
            result.clear();
    }
    const std::string title = cut(scope, page, kCutTitle, charset);
    std::string().swap(page);  // done with before the article grows by the body

    const std::string sourceLink = result.empty() && s.CheckBox9.get() ? sourceLinkBlock(a.articleAddress, charset) : "";
    appendToArticle(a.articleText, {"<div id=vkcontent>", body, "</div>", sourceLink});
    std::string().swap(body);
    PendingArticlePage pending{"", title, charset == PageCharset::Utf8, a.articleText.size(), readTemplate(scope)};
    // File names and the import list are GBK, whatever the page.
    const std::string gbkTitle = charset == PageCharset::Utf8 ? bytes::utf8ToGbk(title) : title;
    // The page actually written is listed: in reprocessing the source copy's name without its "~1".
    const bool reprocessing = reprocessFlag == 1;
    pending.path = articlePagePath(outFolder, a.articleAddress, gbkTitle, reprocessing);
    savestrtofile(scope, reprocessing ? reprocessingImportList(outFolder) : a.importListPath, pending.path, true);
    // A page without the required text is not saved, though it was listed above; the article ends.
    const std::string required = inPageCharset(s.Edit2.get(), charset);
    if (!required.empty() && filledPage(a, pending).find(required) == std::string::npos) {
        finishArticle(scope);
        return {};
    }
    notePendingPage(a, std::move(pending));
    if (result.empty()) finishArticle(scope);
    return result;
}
