// The link-harvest browser's handlers: going to the list page, design mode (edit, browse),
// clearing, and taking over the address of every completed page.
#pragma once

#include <string>

struct AppContext;

void Button1Click(AppContext& ctx);    // "链接": navigate WebBrowser1 to Edit1
void Button37Click(AppContext& ctx);   // "浏览": design mode off
void Button38Click(AppContext& ctx);   // "编辑": design mode on
void Button39Click(AppContext& ctx);   // "清空": a blank page
void WebBrowser1StatusTextChange(AppContext& ctx, const std::string& gbkText);
// Takes over the address of every completed page but "about:blank", restarts Timer6.
void WebBrowser1DocumentComplete(AppContext& ctx);
void Timer6Timer(AppContext& ctx);     // design mode off, once
