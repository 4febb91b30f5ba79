// The handlers of the browser panes and the popular sites.
#include "online/browserpanes.h"

#include "app/appcontext.h"
#include "app/bytes.h"
#include "app/files.h"
#include "app/inifile.h"
#include "collect/urlhelpers.h"
#include "online/servicepaths.h"
#include "rules/settingsfile.h"

#include <algorithm>
#include <exception>

namespace {

const std::string kNoAddressMessage = bytes::gbk(u8"先设置链接网址");
const std::string kAboutMessage = bytes::gbk(u8"感谢您使用澄岳网站数据采集器");
const std::string kChooseFolderTitle = bytes::gbk(u8"选择保存数据的文件夹");
constexpr const char* kBlankPage = "about:blank";

// Design mode of the link-harvest browser; nothing without a document, errors ignored.
void setDesignMode(AppContext& ctx, bool on) {
    Browser* browser = ctx.WebBrowser1;
    if (!browser) return;
    try {
        if (browser->hasDocument()) browser->setDesignMode(on);
    } catch (const std::exception&) {
        // A page that refuses editing simply stays as it is.
    }
}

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

void Button1Click(AppContext& ctx) {
    const std::string address = ctx.settings.Edit1.get();
    if (address.empty()) {
        ctx.host->messageBox(kNoAddressMessage);
        return;
    }
    if (!ctx.WebBrowser1) return;
    ctx.WebBrowser1->saveCommand();
    ctx.WebBrowser1->navigate(address);
}

void Button37Click(AppContext& ctx) { setDesignMode(ctx, false); }
void Button38Click(AppContext& ctx) { setDesignMode(ctx, true); }

void Button39Click(AppContext& ctx) {
    if (ctx.WebBrowser1) ctx.WebBrowser1->navigate(kBlankPage);
}

void WebBrowser1StatusTextChange(AppContext& ctx, const std::string& gbkText) { ctx.window.statusText = gbkText; }

void WebBrowser1DocumentComplete(AppContext& ctx) {
    Browser* browser = ctx.WebBrowser1;
    if (!browser) return;
    try {
        if (!browser->hasDocument()) return;
        const std::string location = browser->location();
        if (location != kBlankPage) ctx.settings.Edit1 = location;
    } catch (const std::exception&) {
        // The address stays as it was; the design-mode timer restarts all the same.
    }
    // Off and on again: design mode goes off 2 seconds after the last completed page.
    ctx.window.Timer6.enabled = false;
    ctx.window.Timer6.enabled = true;
}

void Timer6Timer(AppContext& ctx) {
    ctx.window.Timer6.enabled = false;
    setDesignMode(ctx, false);
}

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

void Button2Click(AppContext& ctx) {
    const auto chosen = ctx.host->chooseFolder(kChooseFolderTitle);
    if (!chosen) return;
    std::string folder = *chosen;
    if (folder.empty() || folder.back() != '/') folder += '/';
    ctx.settings.Edit3 = folder;
    writeinifile(ctx.folders.iniFile, kSettingsSection, "savepath", folder);
}

void Button30Click(AppContext& ctx) {
    if (ctx.settings.Edit3->empty() || ctx.settings.Edit3->back() != '/') ctx.settings.Edit3 = ctx.settings.Edit3.get() + "/";
    const std::string folder = ctx.settings.Edit3.get();
    files::makeDirs(folder);  // a folder that cannot be made is reported by the desktop, if at all
    ctx.host->openExternally(folder);
}

void Button31Click(AppContext& ctx) { ctx.host->openExternally(serviceUrl(ctx.folders.iniFile, kHelpPath)); }

void Button32Click(AppContext& ctx) { ctx.host->messageBox(kAboutMessage); }
