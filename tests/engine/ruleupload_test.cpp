// The rule report: its exact query for the smart and the manual rule, and its silence on failure.
#include "online/ruleupload.h"

#include "app/bytes.h"

#include "testapp.h"

#include <gtest/gtest.h>

namespace {

std::string decoded(const std::string& target) { return httplib::detail::decode_url(target, false); }

TEST(PutNaviWeb, SendsTheRuleAsItStands) {
    struct Case {
        const char* name;
        bool smart;
        const char* email;
        const char* linkList;
        const char* want;  // path and query as the server reads them
    };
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
        TestApp app;
        auto& s = app.ctx.settings;
        s.Edit1 = "http://a.com/list.html";
        s.RadioButton3 = c.smart;
        s.RadioButton4 = !c.smart;
        s.Edit40 = "ad";
        s.CheckBox6 = true;
        s.CheckBox7 = false;
        s.CheckBox8 = true;
        s.CheckBox9 = false;
        app.ctx.window.Edit41 = c.email;
        app.ctx.window.RichEdit1 = c.linkList;
        app.site.page("/dudadavod/getadd/vkput.asp", "ok");

        EXPECT_EQ(ruleReportAddress(app.ctx), "http://" + app.site.host() + c.want);
        putnaviweb(app.ctx);
        const auto targets = app.site.targets();
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(decoded(targets[0]), c.want);
    }
}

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
