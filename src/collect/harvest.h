// Link harvesting: the links of the page in the link-harvest browser, filtered by the
// link-name rules and appended to the link list; sorting and clearing that list.
#pragma once

#include <string>
#include <vector>

struct AppContext;

// Takes the links of WebBrowser1's document, tests each in turn and appends the survivors
// to RichEdit1 at once, so later links are tested against earlier ones.
void getweblinks(AppContext& ctx);

// The links of a page fetched over HTTP as the browser's link collection lists them:
// every <a> and <area> with an href, outside comments and scripts, in document order,
// made absolute against the page (or its <base href>).
std::vector<std::string> linksOfPage(const std::string& pageBytes, const std::string& pageAddress);

void Button4Click(AppContext& ctx);   // "获取链接"
void Button33Click(AppContext& ctx);  // "清空列表"
void Button41Click(AppContext& ctx);  // "排序": by the locale's case folding, empty lines first
