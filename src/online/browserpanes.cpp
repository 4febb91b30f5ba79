// The handlers of the popular sites, the banner, help and about.
#include "online/browserpanes.h"

#include "base/bytes.h"
#include "base/replaceall.h"
#include "collect/harvestbrowser.h"
#include "online/servicepaths.h"
#include "state/appcontext.h"

#include <algorithm>
#include <exception>

namespace {

const std::string kAboutMessage = bytes::gbk(u8"感谢您使用澄岳网站数据采集器");
constexpr const char* kBlankPage = "about:blank";

void goToSelectedSite(AppContext& ctx) {
    const auto& sites = ctx.window.ListBox1.get();
    if (sites.empty()) return;
    const int selected = ctx.window.ListBox1Index.get();
    if (selected >= 0 && selected < int(sites.size())) {
        ctx.settings.Edit1 = sites[size_t(selected)];
        Button1Click(ctx);
    }
    ctx.window.Panel8Visible = false;
}

}  // namespace

void Button34Click(AppContext& ctx) {
    if (!ctx.window.ListBox1->empty()) {
        ctx.window.Panel8Visible = true;
        return;
    }
    std::string reply;
    try {
        reply = ctx.http.get(serviceUrl(ctx.folders.iniFile, kPopularSitesPath));
    } catch (const std::exception&) {
        return;  // no panel and an empty list, so the next click asks again
    }
    // The reply's "<br>" separators become line breaks (in any letter case, but only
    // when one is written in small letters: replaceall starts on the exact pattern).
    const std::string text = replaceall("<br>", "\n", bytes::joinLines(bytes::splitLines(reply)));
    std::vector<std::string> sites;
    for (const auto& line : bytes::splitLines(text)) {
        if (bytes::trim(line).empty()) continue;
        if (std::find(sites.begin(), sites.end(), line) == sites.end()) sites.push_back(line);
    }
    ctx.window.ListBox1 = sites;
    ctx.window.ListBox1Index = sites.empty() ? -1 : 0;
    ctx.window.Panel8Visible = true;
}

void ListBox1DblClick(AppContext& ctx) { goToSelectedSite(ctx); }
void Button35Click(AppContext& ctx) { goToSelectedSite(ctx); }
void Button36Click(AppContext& ctx) { ctx.window.Panel8Visible = false; }

void web3navif(AppContext& ctx) {
    Browser* browser = ctx.WebBrowser3;
    if (!browser) return;
    try {
        if (browser->location().find(serviceUrl(ctx.folders.iniFile, kBannerPath)) == std::string::npos) return;
        if (browser->bodyHtml().find("vkwebisright") != std::string::npos) ctx.window.Panel7Wide = true;
    } catch (const std::exception&) {
        // A banner that cannot be read stays hidden.
    }
}

void WebBrowser3DocumentComplete(AppContext& ctx) {
    web3navif(ctx);
    Browser* browser = ctx.WebBrowser3;
    if (!browser) return;
    try {
        if (!browser->hasDocument()) return;
        browser->setBodyStyle("border-style", "none");
        if (browser->location() != kBlankPage) {
            browser->setBodyStyle("overflow-x", "hidden");
            browser->setBodyStyle("overflow-y", "hidden");
        }
    } catch (const std::exception&) {
        // Borders and scroll bars are cosmetic.
    }
}

void Button31Click(AppContext& ctx) { ctx.host->openExternally(serviceUrl(ctx.folders.iniFile, kHelpPath)); }

void Button32Click(AppContext& ctx) { ctx.host->messageBox(kAboutMessage); }
