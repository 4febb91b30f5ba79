// Link harvesting: the links of the page in the link-harvest browser, filtered by the
// link-name rules and appended to the link list; sorting and clearing that list.
#pragma once

struct AppContext;

// Takes the links of WebBrowser1's document, tests each in turn and appends the survivors
// to RichEdit1 at once, so later links are tested against earlier ones.
void getweblinks(AppContext& ctx);

void Button4Click(AppContext& ctx);   // "获取链接"
void Button33Click(AppContext& ctx);  // "清空列表"
void Button41Click(AppContext& ctx);  // "排序": by the locale's case folding, empty lines first
