// The rule report: its exact query for the smart and the manual rule, and its silence on failure.
#include "online/ruleupload.h"

#include "base/bytes.h"
#include "base/files.h"

#include "../server/loopback.h"
#include "testapp.h"

#include <gtest/gtest.h>

namespace {

// Percent-decodes a request target with httplib's decode_url so the expected queries can be
// written as plain text; passing false keeps a '+' as a plus instead of turning it into a space.
std::string decoded(const std::string& target) { return httplib::detail::decode_url(target, false); }

// Each case checks the same query twice: ruleReportAddress must build it with the test site's host
// in front, and putnaviweb must send exactly that as its one request.
TEST(PutNaviWeb, SendsTheRuleAsItStands) {
    struct Case {
        const char* name;
        bool smart;
        const char* email;
        const char* linkList;
        const char* want;  // path and query as the server reads them
    };
    // The smart rule sends only webbz, iszn=1 and use, and ignores the link list. The manual rule
    // adds the marker fields, nl4 from Edit40, and the values of CheckBox6 to CheckBox9 as
    // nos=1&noi=0&nol=1&shw=0. It sends only the first line of the link list as webadd, which
    // stays empty when the list is empty.
    const Case cases[] = {
        {"smart rule", true, "u@a.com", "http://a.com/1.html\r\n",
         "/dudadavod/getadd/vkput.asp?webbz=http://a.com/list.html&iszn=1&use=u@a.com"},
        {"smart rule without e-mail", true, "", "", "/dudadavod/getadd/vkput.asp?webbz=http://a.com/list.html&iszn=1&use="},
        {"manual rule", false, "u@a.com", "http://a.com/1.html\r\nhttp://a.com/2.html\r\n",
         "/dudadavod/getadd/vkput.asp?webbz=http://a.com/list.html&iszn=0&bt1=<h1&bt2=</h1>&bt3=&bt4="
         "&nl1=<div&nl2=</div>&nl3=content&nl4=ad&use=u@a.com&nos=1&noi=0&nol=1&shw=0&webadd=http://a.com/1.html"},
        {"manual rule with an empty link list", false, "", "",
         "/dudadavod/getadd/vkput.asp?webbz=http://a.com/list.html&iszn=0&bt1=<h1&bt2=</h1>&bt3=&bt4="
         "&nl1=<div&nl2=</div>&nl3=content&nl4=ad&use=&nos=1&noi=0&nol=1&shw=0&webadd="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh app per case, so the site's recorded targets hold only this case's request.
        TestApp app;
        auto& s = app.ctx.settings;
        s.Edit1 = "http://a.com/list.html";
        // Both buttons are set so that the mode does not depend on the app's defaults.
        s.RadioButton3 = c.smart;
        s.RadioButton4 = !c.smart;
        s.Edit40 = "ad";
        s.CheckBox6 = true;
        s.CheckBox7 = false;
        s.CheckBox8 = true;
        s.CheckBox9 = false;
        app.ctx.window.Edit41 = c.email;
        app.ctx.window.RichEdit1 = c.linkList;
        // The page must exist for the request to be answered with "ok".
        app.site.page("/dudadavod/getadd/vkput.asp", "ok");

        EXPECT_EQ(ruleReportAddress(app.ctx), "http://" + app.site.host() + c.want);
        putnaviweb(app.ctx);
        const auto targets = app.site.targets();
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(decoded(targets[0]), c.want);
    }
}

// A GBK e-mail must arrive as the same raw GBK bytes once decoded, not re-encoded as UTF-8.
TEST(PutNaviWeb, ChineseValuesReachTheServerAsGbkBytes) {
    TestApp app;
    app.ctx.settings.Edit1 = "http://a.com/list.html";
    app.ctx.window.Edit41 = bytes::gbk(u8"用户");
    app.site.page("/dudadavod/getadd/vkput.asp", "ok");
    putnaviweb(app.ctx);
    const auto targets = app.site.targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(decoded(targets[0]), "/dudadavod/getadd/vkput.asp?webbz=http://a.com/list.html&iszn=1&use=" + bytes::gbk(u8"用户"));
}

// A 500 answer and an unreachable server are both failures; neither may throw, show a message or
// write a log line.
TEST(PutNaviWeb, FailuresAreSilent) {
    TestApp app;
    app.site.fail("/dudadavod/getadd/vkput.asp", 500);
    EXPECT_NO_THROW(putnaviweb(app.ctx));
    {
        ScopedEnv nowhere("CHENGYUE_SERVER", "127.0.0.1:1");  // nothing listens there
        EXPECT_NO_THROW(putnaviweb(app.ctx));
    }
    EXPECT_TRUE(app.host.messages.empty());
    EXPECT_TRUE(app.host.logLines.empty());
}

}  // namespace

namespace {

// The report as chengyue-server writes it into its report log, for both rules.
TEST(PutNaviWeb, LandsInTheServersReportLog) {
    // A real server process runs on its own data folder, and CHENGYUE_SERVER points the reports at
    // it for the whole test.
    TestApp app;
    const std::string data = app.dir.path() + "server-data";
    files::makeDirs(data);
    loopback::ServerProcess server(data);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    ScopedEnv serviceHost("CHENGYUE_SERVER", host.c_str());
    auto& s = app.ctx.settings;
    s.Edit1 = "http://a.com/list.html";
    app.ctx.window.Edit41 = "u@a.com";
    app.ctx.window.RichEdit1 = "http://a.com/1.html\r\n";

    putnaviweb(app.ctx);  // the smart rule
    // Switching to the manual rule; Edit35 then travels as bt3 in raw GBK bytes.
    s.RadioButton3 = false;
    s.RadioButton4 = true;
    s.Edit35 = bytes::gbk(u8"标题");
    putnaviweb(app.ctx);

    // A missing log reads as empty and so fails the line count instead of the field checks.
    const auto lines = bytes::splitLines(files::read(server.state().string() + "/reports.log").value_or(""));
    ASSERT_EQ(lines.size(), 2u);
    // Whatever precedes the first tab is left out of the comparison; the rest holds one
    // tab-separated field per query value.
    const auto fields = [](const std::string& line) { return line.substr(line.find('\t')); };
    EXPECT_EQ(fields(lines[0]), "\twebbz=http://a.com/list.html\tiszn=1\tuse=u@a.com");
    // The flags differ from the query test because CheckBox6 to CheckBox9 keep the app's values
    // here, and nl4 is empty because Edit40 is never set.
    EXPECT_EQ(fields(lines[1]), "\twebbz=http://a.com/list.html\tiszn=0\tbt1=<h1\tbt2=</h1>\tbt3=" + bytes::gbk(u8"标题") +
                                    "\tbt4=\tnl1=<div\tnl2=</div>\tnl3=content\tnl4=\tuse=u@a.com\tnos=1\tnoi=1\tnol=0"
                                    "\tshw=0\twebadd=http://a.com/1.html");
}

}  // namespace
