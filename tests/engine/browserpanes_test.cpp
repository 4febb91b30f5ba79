// The browser panes: navigation, design mode, address take-over, popular sites, banner,
// output folder, help and about.
#include "online/browserpanes.h"

#include "collect/harvestbrowser.h"
#include "collect/outputfolder.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"

#include "testapp.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Button1Click with Edit1 still empty only shows a message and does not navigate; once Edit1 holds
// an address, the same press navigates to exactly that address. Across the two presses exactly one
// save is counted.
TEST(BrowserPanes, NavigateNeedsAnAddress) {
    TestApp app;
    Button1Click(app.ctx);
    EXPECT_EQ(app.host.messages, Lines{bytes::gbk(u8"先设置链接网址")});
    EXPECT_TRUE(app.harvestBrowser.navigations.empty());

    app.ctx.settings.Edit1 = "http://a.com/list.html";
    Button1Click(app.ctx);
    EXPECT_EQ(app.harvestBrowser.saveCommands, 1);
    EXPECT_EQ(app.harvestBrowser.navigations, Lines{"http://a.com/list.html"});
}

TEST(BrowserPanes, DocumentCompleteTakesOverTheAddressButNeverABlankPage) {
    TestApp app;
    std::vector<bool> timer6;
    // The observer records every change of Timer6.enabled, so the vector holds each switch in
    // order, not just the final state.
    app.ctx.window.Timer6.enabled.observe([&](bool on) { timer6.push_back(on); });

    app.ctx.settings.Edit1 = "http://a.com/old.html";
    app.harvestBrowser.currentLocation = "http://a.com/redirected.html";  // where the redirect ended
    WebBrowser1DocumentComplete(app.ctx);  // no document yet: nothing
    EXPECT_EQ(app.ctx.settings.Edit1.get(), "http://a.com/old.html");
    // With no document loaded, the handler neither copies the location into Edit1 nor touches
    // Timer6, so nothing was recorded.
    EXPECT_TRUE(timer6.empty());

    app.harvestBrowser.document = true;
    WebBrowser1DocumentComplete(app.ctx);
    // With a document present, the location where the redirect ended replaces the address the user
    // typed.
    EXPECT_EQ(app.ctx.settings.Edit1.get(), "http://a.com/redirected.html");
    EXPECT_EQ(timer6, (std::vector<bool>{true}));

    Button39Click(app.ctx);  // "清空"
    WebBrowser1DocumentComplete(app.ctx);
    // Button39Click sends the browser to about:blank. Completing that page must not copy
    // about:blank into Edit1, which keeps the last real address.
    EXPECT_EQ(app.harvestBrowser.navigations.back(), "about:blank");
    EXPECT_EQ(app.ctx.settings.Edit1.get(), "http://a.com/redirected.html");
    EXPECT_EQ(timer6, (std::vector<bool>{true, false, true}));  // restarted for a full interval

    // The Timer6 tick switches itself off and then turns design mode off exactly once; designModes
    // records each design-mode call.
    Timer6Timer(app.ctx);
    EXPECT_FALSE(app.ctx.window.Timer6.enabled.get());
    EXPECT_EQ(app.harvestBrowser.designModes, std::vector<bool>{false});
}

// Button38Click turns design mode on and Button37Click turns it off, but only once a page is
// loaded. With a failing browser, none of the three handlers lets an error escape.
TEST(BrowserPanes, DesignModeNeedsADocumentAndIgnoresErrors) {
    TestApp app;
    Button38Click(app.ctx);
    Button37Click(app.ctx);
    EXPECT_TRUE(app.harvestBrowser.designModes.empty());

    app.harvestBrowser.navigate("http://a.com/list.html");
    Button38Click(app.ctx);
    Button37Click(app.ctx);
    EXPECT_EQ(app.harvestBrowser.designModes, (std::vector<bool>{true, false}));

    app.harvestBrowser.failing = true;
    EXPECT_NO_THROW(Button38Click(app.ctx));
    EXPECT_NO_THROW(WebBrowser1DocumentComplete(app.ctx));
    EXPECT_NO_THROW(Timer6Timer(app.ctx));
}

TEST(BrowserPanes, StatusTextGoesToTheStatusBar) {
    TestApp app;
    WebBrowser1StatusTextChange(app.ctx, bytes::gbk(u8"完成"));
    EXPECT_EQ(app.ctx.window.statusText.get(), bytes::gbk(u8"完成"));
}

TEST(PopularSites, SplitsTheReplyAndKeepsItForTheProgramRun) {
    struct Case { const char* name; std::string reply; Lines sites; };
    const Case cases[] = {
        {"lines and <br> in any case once a small one occurs",
         "http://a.com/<br>http://b.com/<BR>http://c.com/\r\n\r\n  \r\nhttp://a.com/\r\nhttp://d.com/",
         {"http://a.com/", "http://b.com/", "http://c.com/", "http://d.com/"}},
        {"only capital <BR>: not split", "http://a.com/<BR>http://b.com/", {"http://a.com/<BR>http://b.com/"}},
        {"lines kept untrimmed", " http://a.com/ \nhttp://a.com/", {" http://a.com/ ", "http://a.com/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TestApp for each case, so no case starts with the list an earlier case kept.
        TestApp app;
        app.site.page("/dudadavod/getadd/vkgetadd.asp", c.reply);
        Button34Click(app.ctx);
        EXPECT_EQ(app.ctx.window.ListBox1.get(), c.sites);
        // After a fill, the selection is put on the first entry.
        EXPECT_EQ(app.ctx.window.ListBox1Index.get(), 0);
        EXPECT_TRUE(app.ctx.window.Panel8Visible.get());

        Button36Click(app.ctx);
        EXPECT_FALSE(app.ctx.window.Panel8Visible.get());
        Button34Click(app.ctx);  // shown again from the kept list
        EXPECT_TRUE(app.ctx.window.Panel8Visible.get());
        // One request in total: the second Button34Click showed the list kept from the first reply
        // instead of asking the site again.
        EXPECT_EQ(app.site.targets().size(), 1u);
    }
}

// A failed request keeps nothing and tells the user nothing. The next press therefore requests
// again, which is why two targets are counted below.
TEST(PopularSites, AFailedRequestShowsNothingAndAsksAgainNextTime) {
    TestApp app;
    Button34Click(app.ctx);  // the site answers 404
    EXPECT_FALSE(app.ctx.window.Panel8Visible.get());
    EXPECT_TRUE(app.ctx.window.ListBox1->empty());
    EXPECT_TRUE(app.host.messages.empty());

    app.site.page("/dudadavod/getadd/vkgetadd.asp", "http://a.com/");
    Button34Click(app.ctx);
    EXPECT_EQ(app.ctx.window.ListBox1.get(), Lines{"http://a.com/"});
    EXPECT_EQ(app.site.targets().size(), 2u);
}

TEST(PopularSites, GoingToASiteNavigatesAndClosesThePanel) {
    TestApp app;
    app.site.page("/dudadavod/getadd/vkgetadd.asp", "http://a.com/<br>http://b.com/");
    Button34Click(app.ctx);
    // ListBox1DblClick and Button35Click both act on the selected index, so the test picks the
    // entry before each.
    app.ctx.window.ListBox1Index = 1;
    ListBox1DblClick(app.ctx);
    // The chosen site is written into Edit1 as well as navigated to, so later saves and harvests
    // use it.
    EXPECT_EQ(app.ctx.settings.Edit1.get(), "http://b.com/");
    EXPECT_EQ(app.harvestBrowser.navigations, Lines{"http://b.com/"});
    EXPECT_FALSE(app.ctx.window.Panel8Visible.get());

    // Reopening uses the kept list, so the second choice needs no further request.
    Button34Click(app.ctx);
    app.ctx.window.ListBox1Index = 0;
    Button35Click(app.ctx);
    EXPECT_EQ(app.harvestBrowser.navigations, (Lines{"http://b.com/", "http://a.com/"}));
    EXPECT_FALSE(app.ctx.window.Panel8Visible.get());
}

TEST(Banner, WidensOnlyForTheBannerPageThatAsksAndStylesEveryPage) {
    using Styles = std::vector<std::pair<std::string, std::string>>;
    // Every page asked for by address gets all three body styles, in this order, whether or not
    // the panel widens.
    const Styles allStyles = {{"border-style", "none"}, {"overflow-x", "hidden"}, {"overflow-y", "hidden"}};
    struct Case { const char* name; bool bannerAddress; const char* body; bool wide; };
    const Case cases[] = {
        {"banner page asking", true, "<p>vkwebisright</p>", true},
        {"banner page not asking", true, "<p>hello</p>", false},
        {"another page asking", false, "<p>vkwebisright</p>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        const std::string address = c.bannerAddress ? app.site.url("/dudadavod/btweb/btweb.asp") : app.site.url("/other.htm");
        app.bannerBrowser.navigate(address);
        app.bannerBrowser.pages[address] = c.body;
        WebBrowser3DocumentComplete(app.ctx);
        // Panel7 widens only when both conditions hold: the address is the banner page's, and its
        // body contains the marker text.
        EXPECT_EQ(app.ctx.window.Panel7Wide.get(), c.wide);
        EXPECT_EQ(app.bannerBrowser.bodyStyles, allStyles);
    }
    TestApp app;
    app.bannerBrowser.navigate("about:blank");
    WebBrowser3DocumentComplete(app.ctx);
    // The blank page gets only the border style and does not get the overflow styles.
    EXPECT_EQ(app.bannerBrowser.bodyStyles, (Styles{{"border-style", "none"}}));
    app.bannerBrowser.failing = true;
    // Even when the banner browser fails, the handler must not throw.
    EXPECT_NO_THROW(WebBrowser3DocumentComplete(app.ctx));
}

TEST(OutputFolder, ChoosingStoresTheFolderAtOnce) {
    TestApp app;
    const std::string before = app.ctx.settings.Edit3.get();
    // No answer is queued in folderAnswers, so the folder dialog returns nothing and counts as
    // cancelled.
    Button2Click(app.ctx);  // cancelled
    EXPECT_EQ(app.ctx.settings.Edit3.get(), before);
    // A cancelled choice writes nothing, not even the settings file.
    EXPECT_FALSE(files::exists(app.ctx.folders.iniFile));

    const std::string chosen = app.dir.path() + bytes::gbk(u8"数据");
    app.host.folderAnswers.push_back(chosen);
    Button2Click(app.ctx);
    // The chosen folder is stored with a trailing "/", both in Edit3 and in the ini file under
    // section ZEVIREZ, key savepath.
    EXPECT_EQ(app.ctx.settings.Edit3.get(), chosen + "/");
    EXPECT_EQ(readinifile(app.ctx.folders.iniFile, "ZEVIREZ", "savepath", ""), chosen + "/");
    // Each dialog opens in the folder the data goes to until then.
    Button2Click(app.ctx);  // cancelled
    // The first two dialogs start at the folder held before any choice; the third starts at the
    // newly stored one.
    EXPECT_EQ(app.host.folderStarts, (Lines{before, before, chosen + "/"}));
}

TEST(OutputFolder, OpeningCreatesTheFolderFirst) {
    TestApp app;
    app.ctx.settings.Edit3 = app.dir.path() + "new/deeper";
    // Button30Click adds the trailing "/" to Edit3, creates every missing level of the path, and
    // only then asks the host to open it.
    Button30Click(app.ctx);
    EXPECT_EQ(app.ctx.settings.Edit3.get(), app.dir.path() + "new/deeper/");
    EXPECT_TRUE(files::isDir(app.dir.path() + "new/deeper/"));
    EXPECT_EQ(app.host.opened, Lines{app.dir.path() + "new/deeper/"});

    app.ctx.settings.Edit3 = "";
    // An empty Edit3 becomes "/", and "/" is what gets opened.
    Button30Click(app.ctx);
    EXPECT_EQ(app.ctx.settings.Edit3.get(), "/");
    EXPECT_EQ(app.host.opened.back(), "/");
}

TEST(TopPanel, HelpAndAbout) {
    TestApp app;
    Button31Click(app.ctx);
    // Help opens a page on the program's own site, built with app.site.url; About only shows a
    // message.
    EXPECT_EQ(app.host.opened, Lines{app.site.url("/dudadavod/vkwebhelp/index.htm")});
    Button32Click(app.ctx);
    EXPECT_EQ(app.host.messages, Lines{bytes::gbk(u8"感谢您使用澄岳网站数据采集器")});
}

}  // namespace
