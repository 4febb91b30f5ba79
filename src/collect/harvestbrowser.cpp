// The link-harvest browser's handlers: going to the list page, design mode (edit, browse),
// clearing, and taking over the address of every completed page.
#include "collect/harvestbrowser.h"

#include "base/bytes.h"
#include "state/appcontext.h"

#include <exception>

namespace {

const std::string kNoAddressMessage = bytes::gbk(u8"先设置链接网址");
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
