// The article writer: one fetched page becomes the source copy, the article page from
// the template, a line of the import list and the address of the article's next page.
#pragma once

#include "extract/extractionscope.h"
#include "extract/siterules.h"

#include <string>

// Pages followed for one article at most; far beyond any real article.
inline constexpr size_t kMaxPagesPerArticle = 1000;

// Cuts the page of the current address (scope.article) into the article. The page comes
// from `sourceFile` when given (reprocessing), else `pageText`, else the collection
// browser; a page handed over with std::move is worked on without a copy. Returns the next page's address, "" when the article ends here, or "no" when
// no body was found. Throws when the template cannot be read or a file not be written.
std::string clwebnl(ExtractionScope scope, int reprocessFlag, const std::string& sourceFile, std::string pageText,
                    int reportFlag);

// Writes the pages of the article under way. An article's pages are written once, when it
// ends: clwebnl writes them itself when it returns "" or "no"; the run calls this when an
// article ends otherwise (a page that failed, the stop box) and before the next one begins.
// Throws when a page cannot be written; the pages are forgotten either way.
void finishArticle(ExtractionScope scope);

// Appends a line to a list file, with onlyIfAbsent only when the file's text does not
// already contain it (ignoring the case of A-Z). Appends in place; an empty path is ignored.
void savestrtofile(ExtractionScope scope, const std::string& listFile, const std::string& line, bool onlyIfAbsent);
// Forgets what the run knew of its list files; a run calls it when it starts.
void resetImportListIndex(ExtractionScope scope);

// The address of the first link whose text begins with "下一页", or empty (also when
// it holds a "+" or a "'", as script calls do).
std::string getnextlink(const std::string& page, PageCharset charset = PageCharset::Gbk);

// The next page of an article as the writer looks for it: by the marker (Edit16) and the page
// counter, else by the "下一页" link, or by `finderLink` when given (the next page the
// automatic finder found on a page it cut, empty for none); the address is empty when there
// is none. The counter comes back as the search left it (a first page also tries the number 2).
struct NextPage {
    std::string address;
    int pageCounter = 1;
};
NextPage findNextPage(const std::string& page, PageCharset charset, const std::string& marker,
                      const std::string& currentAddress, int pageCounter, const std::string* finderLink = nullptr);

// The next page the article writer would take from this fetched page, found ahead of it so
// that the page can be fetched early; none without a marker. Only what the writer knows
// before it cuts the page goes in, so a smart rule that changes the marker makes the guess
// wrong, never the output.
NextPage predictNextPage(const std::string& marker, const std::string& address, int pageCounter,
                         const std::string& pageBytes);

// True when an article template (GBK) holds both the title placeholder "vk文章标题" and
// the body placeholder "vk正文内容" where the writer finds them.
bool templateHoldsPlaceholders(const std::string& gbkTemplate);

// The page's charset as the article writer decides it.
PageCharset pageCharset(const std::string& page);
