// The state of the article being written and of the run around it, shared by the
// collection run, the article writer and the re-extraction pass.
#pragma once

#include "base/listfiles.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// An article page cut but not yet written. Each output path of an article is written once,
// when the article ends, with what the last page that wrote it left for it.
struct PendingArticlePage {
    std::string path;
    std::string title;                                 // in the page's charset
    bool utf8 = false;                                 // the charset of that page
    size_t textLength = 0;                             // how much of articleText the page holds
    std::shared_ptr<const std::string> templateText;   // the template as that page read it
};

// What the automatic finder took from one page, kept so that the page is parsed once for
// its body, its title and its next page. Texts in the page's own charset.
struct FoundOnPage {
    std::string address;      // the page's address and a hash of its bytes: which page this is
    size_t pageHash = 0;
    std::string title;        // plain text
    std::string bodyHtml;     // empty when the finder found no article on the page
    std::string nextPage;     // absolute address, or empty
    bool cutByFinder = false; // the smart rule took this page's body from the finder
};

struct ArticleState {
    int linkIndex = 0;            // 0-based line of the list being worked
    std::string currentAddress;   // the page being handled (a file path when reprocessing)
    std::string articleAddress;   // the article's first page
    std::string articleText;      // bodies of all pages so far
    int pageCounter = 1;
    std::string failedListPath;   // output folder + "不能成功导入的文件.txt"
    std::string importListPath;   // output folder + "导入文件列表.txt"
    std::string linkListPath;     // output folder + "链接列表.txt"

    // The list files as the article writer appends to them (reset at run start).
    ListFiles listFiles;
    // Pages of the current article handled so far (lower-cased), so that pages naming
    // each other as next page end the article; they belong to `pagesOfArticle`.
    std::unordered_set<std::string> articlePages;
    std::string pagesOfArticle;
    // The finder's result for the page handled last.
    FoundOnPage foundOnPage;
    // The article's pages waiting to be written, in the order they were last cut.
    std::vector<PendingArticlePage> pendingPages;
};
