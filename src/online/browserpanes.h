// The browser panes of the service server: the popular-sites panel, the banner, help and about.
#pragma once

struct AppContext;

void Button34Click(AppContext& ctx);   // "查看热门采集网址": the list is fetched once per program run
void ListBox1DblClick(AppContext& ctx);
void Button35Click(AppContext& ctx);   // "我也去看看"
void Button36Click(AppContext& ctx);   // "关闭"

// Widens the banner over the title when the banner page asks for it ("vkwebisright").
void web3navif(AppContext& ctx);
void WebBrowser3DocumentComplete(AppContext& ctx);

void Button31Click(AppContext& ctx);   // "使用帮助"
void Button32Click(AppContext& ctx);   // "关于"
