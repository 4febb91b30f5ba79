// The browser panes: the link-harvest browser and its tools, the popular-sites panel,
// the banner, the output folder buttons, help and about.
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

void Button34Click(AppContext& ctx);   // "查看热门采集网址": the list is fetched once per program run
void ListBox1DblClick(AppContext& ctx);
void Button35Click(AppContext& ctx);   // "我也去看看"
void Button36Click(AppContext& ctx);   // "关闭"

// Widens the banner over the title when the banner page asks for it ("vkwebisright").
void web3navif(AppContext& ctx);
void WebBrowser3DocumentComplete(AppContext& ctx);

void Button2Click(AppContext& ctx);    // "浏览": choose the output folder, stored at once
void Button30Click(AppContext& ctx);   // "打开": open the output folder, creating it first
void Button31Click(AppContext& ctx);   // "使用帮助"
void Button32Click(AppContext& ctx);   // "关于"
