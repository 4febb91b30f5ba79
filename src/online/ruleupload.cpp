// The rule report sent at the end of a run's retry pass.
#include "online/ruleupload.h"

#include "base/listtext.h"
#include "online/servicepaths.h"
#include "state/appcontext.h"

#include <exception>

namespace {

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

std::string ruleReportAddress(const AppContext& ctx) {
    const CollectorSettings& s = ctx.settings;
    std::string address = serviceUrl(ctx.folders.iniFile, kRuleReportPath) + s.Edit1.get();
    if (s.RadioButton3.get()) return address + "&iszn=1&use=" + ctx.window.Edit41.get();

    address += "&iszn=0";
    address += "&bt1=" + s.Edit33.get();
    address += "&bt2=" + s.Edit34.get();
    address += "&bt3=" + s.Edit35.get();
    address += "&bt4=" + s.Edit36.get();
    address += "&nl1=" + s.Edit37.get();
    address += "&nl2=" + s.Edit38.get();
    address += "&nl3=" + s.Edit39.get();
    address += "&nl4=" + s.Edit40.get();
    address += "&use=" + ctx.window.Edit41.get();
    address += std::string("&nos=") + flag(s.CheckBox6.get());
    address += std::string("&noi=") + flag(s.CheckBox7.get());
    address += std::string("&nol=") + flag(s.CheckBox8.get());
    address += std::string("&shw=") + flag(s.CheckBox9.get());
    ListLines links(ctx.window.RichEdit1);
    address += "&webadd=" + links.at(0);
    return address;
}

void putnaviweb(AppContext& ctx) {
    try {
        ctx.http.get(ruleReportAddress(ctx));
    } catch (const std::exception&) {
        // The report is a courtesy to the service: the user is never told of its failure.
    }
}
