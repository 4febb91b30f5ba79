// The automatic finder: a page's headline, article body and next-page link, found from the
// page's structure and text alone, for pages that no rule describes.
#pragma once

#include <string>
#include <string_view>

namespace autofind {

struct FoundArticle {
    std::string title;     // the headline, in the page's own charset; empty when the page has none
    std::string bodyHtml;  // the article's element as HTML, in the page's own charset; empty when none
    std::string nextPage;  // the next page's absolute address by its link text, or empty
};

// Finds the article of a page given in its own bytes: UTF-8 when `pageIsUtf8`, else GBK, as
// the article writer's pageCharset decides. `address` is the page's own address in the same
// charset, used for the next-page link; without it there is no next page.
FoundArticle findArticle(std::string_view pageBytes, const std::string& address, bool pageIsUtf8);

// The address of the page's "下一页" link (also "下页", "后一页"): the link whose own text
// says so, resolved against `address`, on the same host, never a script call or a bare "#".
// Empty when there is none.
std::string findNextPageLink(std::string_view pageBytes, const std::string& address, bool pageIsUtf8);

}  // namespace autofind
