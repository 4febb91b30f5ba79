// Every control a person acts on, in the main window and in the rule editor: each is in one
// table with what acting on it must visibly cause, and a control missing from the table fails.
#include "mainform.h"
#include "ruleeditor.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "base/listfiles.h"
#include "gbktext.h"
#include "qthost.h"
#include "rules/ruledatabase.h"
#include "rules/libraryfile.h"
#include "uitestsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using bytes::gbk;

namespace {

// Drives every named control of the main window and of the rule editor through a table of Wire
// rows and checks that each causes its effect. Walk first checks that the table names each
// actionable control exactly once, then takes the rows in order: it runs the row's prepare step,
// notes how many message boxes the host has recorded so far, performs the Act (a click, typing, a
// double-click on the first row, or a log line) and polls the row's happened predicate. Predicates
// read bound settings, widget state, files in a temporary work folder, or boxes shown since the
// act. The rows share one form, so some rely on earlier ones: Button41 sorts the links typed by
// the RichEdit1 row, and Button37 expects the design mode that Button38 turned on.
QString q(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }
// Turns a Qt path into the file system's encoded bytes and then, through files::fromFsName, into
// the string form the files:: and ini functions of the program take.
std::string gbkPath(const QString& path) { return files::fromFsName(QFile::encodeName(path).toStdString()); }

// What a row does to its control.
struct Act {
    // Click needs a QAbstractButton, Type clears the box and then types text, DoubleClickFirstRow
    // needs an item view, and Log does not touch the widget but writes text to the host's log.
    // Only Type and Log read text.
    enum Kind { Click, Type, DoubleClickFirstRow, Log } kind;
    const char8_t* text = u8"";
};
const Act kClick{Act::Click};
const Act kDoubleClick{Act::DoubleClickFirstRow};
// Only the pointer is stored, so text must outlive the row; every caller here passes a string
// literal.
Act typed(const char8_t* text) { return {Act::Type, text}; }

// One row per control objectName. The row's prepare step runs before the box count is noted, so a
// box shown while preparing cannot satisfy boxShown.
struct Wire {
    const char* control;
    Act act;
    std::function<void()> prepare;   // what the effect needs; may be empty
    std::function<bool()> happened;  // waited for, a few seconds at most
};

// The controls of `form` a person acts on: buttons, check and radio boxes, edit boxes, lists
// and grids that carry a name, without those of other windows (the rule editor is a child).
std::set<std::string> actionableControls(const QWidget& form) {
    // A set, so a name used by two widgets appears once and needs one row.
    std::set<std::string> names;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // Widgets whose top-level window is another window, such as the rule editor opened from
        // the main window, are left to that window's own table, and unnamed widgets cannot be
        // looked up by a row.
        if (w->window() != &form || w->objectName().isEmpty()) continue;
        // A QLineEdit inside a QComboBox or QSpinBox is that box's own editor; the combo or spin
        // box is listed itself and typed into through act.
        const bool acted = qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
                           (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()) &&
                            !qobject_cast<QSpinBox*>(w->parentWidget())) ||
                           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) ||
                           qobject_cast<QListWidget*>(w) || qobject_cast<QTableWidget*>(w);
        if (acted) names.insert(w->objectName().toStdString());
    }
    return names;
}

// Walks a table over a form: first that every control has its row, then each row in order.
class Walk {
public:
    explicit Walk(QtHost& host) : m_host(host) {}

    // True when a box with this text was shown since the current row acted.
    bool boxShown(const char8_t* text) const {
        // The search starts at the count noted when the current row acted, so a box left over from
        // an earlier row never counts. Texts are compared in GBK, the form the host records.
        const auto& boxes = m_host.boxes();
        return std::find(boxes.begin() + std::ptrdiff_t(m_boxesBefore), boxes.end(), gbk(text)) != boxes.end();
    }

    void run(QWidget& form, const std::vector<Wire>& table) {
        std::set<std::string> tabled;
        // A duplicate row fails the test but the run goes on, so every other row is still checked.
        for (const Wire& row : table) EXPECT_TRUE(tabled.insert(row.control).second) << "twice in the table: " << row.control;
        std::vector<std::string> missing;
        // Only one direction is checked here: rows naming a control that does not exist are
        // reported when the row is reached.
        for (const std::string& name : actionableControls(form))
            if (!tabled.count(name)) missing.push_back(name);
        EXPECT_TRUE(missing.empty()) << "controls without a row: " << ::testing::PrintToString(missing);

        for (const Wire& row : table) {
            SCOPED_TRACE(row.control);
            // Rows name controls by objectName, which must be plain Latin-1 text.
            auto* widget = form.findChild<QWidget*>(QString::fromLatin1(row.control));
            if (!widget) {
                ADD_FAILURE() << "no control " << row.control;
                continue;
            }
            // The order matters: prepare may itself show boxes, so the count is noted after it and
            // just before the act.
            if (row.prepare) row.prepare();
            m_boxesBefore = m_host.boxes().size();
            act(widget, row.act);
            // Each row waits up to 20 seconds; collection and page loads in later rows need that
            // long.
            EXPECT_TRUE(waitUntil(row.happened, 20000)) << "acting on " << row.control << " caused nothing";
        }
    }

private:
    void act(QWidget* widget, const Act& how) {
        switch (how.kind) {
        case Act::Click:
            // A Click row on a control that is not a button would give a null pointer here, so
            // Click rows name only push buttons, check boxes and radio boxes.
            qobject_cast<QAbstractButton*>(widget)->click();
            break;
        case Act::Type: {
            // A disabled box takes no typing: the row must make it typeable first.
            EXPECT_TRUE(widget->isEnabled()) << "disabled";
            // An editable combo box is typed into through its line edit, and every kind of box is
            // cleared first so the typed text replaces the old one instead of being appended.
            QWidget* target = widget;
            if (auto* combo = qobject_cast<QComboBox*>(widget)) target = combo->lineEdit();
            if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->clear();
            if (auto* box = qobject_cast<QPlainTextEdit*>(target)) box->clear();
            if (auto* spin = qobject_cast<QSpinBox*>(target)) spin->clear();
            typeInto(target, q(how.text));
            break;
        }
        case Act::DoubleClickFirstRow: {
            auto* view = qobject_cast<QAbstractItemView*>(widget);
            // Always row 0; the rows that use this prepare the grid so its first row is the one
            // whose effect they check.
            doubleClickCell(view, 0, view->model()->columnCount() > 1 ? 1 : 0);  // a grid's first column is the row number
            break;
        }
        case Act::Log:
            // The line goes through the host as the collection log would, so the RichEdit2 row can
            // check that it shows up at the end of that box.
            m_host.log(gbk(how.text));
            break;
        }
    }

    QtHost& m_host;
    // Index into host.boxes() where the current row began; rewritten for each row.
    size_t m_boxesBefore = 0;
};

// The field is held by reference and must outlive the predicate; it lives in the form's or
// editor's state for the whole test. The expected text is converted to GBK once, when the
// predicate is made.
std::function<bool()> textIs(const BoundText& field, const char8_t* text) {
    return [&field, want = gbk(text)] { return field.get() == want; };
}
// Paired with turnOff in a row's prepare step: the flag is forced off first, so a click that
// merely leaves it as it was fails, and only one that turns it on passes.
std::function<bool()> isOn(const BoundFlag& flag) {
    return [&flag] { return flag.get(); };
}
std::function<void()> turnOff(BoundFlag& flag) {
    return [&flag] { flag = false; };
}
// Order counts: {"b", "a"} does not equal {"a", "b"}, which is what lets a move-up row be told
// apart from doing nothing.
std::function<bool()> itemsAre(const MarkerList& list, std::vector<std::string> items) {
    return [&list, items] { return list.items.get() == items; };
}
// Sets the items, the selected index (-1 for none) and the edit text that the add, delete, clear
// and move-up buttons act on. For example, items {"a", "b"} with 1 selected: delete must leave
// {"a"}, and move up must give {"b", "a"}.
std::function<void()> markers(MarkerList& list, std::vector<std::string> items, int selected, const char* text = "") {
    return [&list, items, selected, text] {
        list.items = items;
        list.selected = selected;
        list.text = std::string(text);
    };
}

// The page's answer to a script, awaited.
QVariant pageAnswer(QWebEngineView* view, const QString& script) {
    QVariant answer;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        answer = v;
        done = true;
    });
    waitUntil([&] { return done; }, 5000);
    return answer;
}

class WiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both temporary folders must exist before anything is written; the test stops here
        // otherwise.
        ASSERT_TRUE(m_config.isValid() && m_work.isValid());
        // Set before the window is built in the test body, so the settings the program reads and
        // writes go to the temporary folder and not to the user's.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("CHENGYUE_SERVER", "127.0.0.1:1");  // the online services find nobody
    }
    // Paths are joined in the program's string form, so names with Chinese characters reach
    // files:: unchanged.
    std::string path(const char* name) const { return gbkPath(m_work.path()) + "/" + name; }
    std::string path(const std::string& gbkName) const { return gbkPath(m_work.path()) + "/" + gbkName; }
    // A missing file reads as empty, so has() on a file not yet written is false and the row keeps
    // polling.
    std::string read(const std::string& gbkPath) const { return files::read(gbkPath).value_or(""); }
    bool has(const std::string& gbkPath, const char8_t* text) const { return read(gbkPath).find(gbk(text)) != std::string::npos; }

    // m_work holds every file the rows write; both folders are deleted with the fixture.
    QTemporaryDir m_config, m_work;
};

TEST_F(WiringTest, EveryControlOfTheMainWindowDoesWhatItSays) {
    // The program path and arguments go in as one quoted command line.
    MainForm form("\"/opt/chengyue/chengyue\" --ui-test wiring", QtHost::Mode::Scripted);
    form.show();
    // Lets the window finish showing before any row acts.
    settle();
    AppContext& ctx = form.context();
    CollectorSettings& s = ctx.settings;
    WindowState& w = ctx.window;
    QtHost& host = form.host();
    Walk walk(host);
    // Used only by pageAnswer, to ask the loaded page for its designMode.
    auto* browser1 = control<QWebEngineView>(form, "WebBrowser1");
    // Ends with "/" because the Button2 and Button30 rows compare s.Edit3 with this exact text.
    const std::string out = path("out") + "/";

    // A site list page for the link-harvest browser.
    files::writeWhole(path("list.htm"), "<html><body><a href=\"a.htm\">a</a> <a href=\"b.htm\">b</a></body></html>");
    // A file URL, compared in full with the browser's location() by the rows that navigate.
    const std::string listUrl = QUrl::fromLocalFile(QString::fromStdString(path("list.htm"))).toString().toStdString();
    // Navigates only when the list page is not already loaded, so rows after Button1 reuse it; it
    // waits up to 15 seconds and does not fail by itself, leaving that to the row's predicate.
    auto listPageShown = [&] {
        if (ctx.WebBrowser1->hasDocument() && ctx.WebBrowser1->location() == listUrl) return;
        ctx.WebBrowser1->navigate(listUrl);
        waitUntil([&] { return ctx.WebBrowser1->hasDocument() && ctx.WebBrowser1->location() == listUrl; }, 15000);
    };
    // The reprocessing tab's files: an article page and the list naming it.
    const std::string article = path("a.htm");
    const std::string articleList = path("list.txt");
    // Rewrites the article and its list before every pass, so each tab 4 pass starts from the same
    // page whatever the pass before it changed.
    auto collected = [&] {
        files::writeWhole(article, gbk(u8"<html><head><title>旧标题</title></head><body><h1>新标题</h1>"
                                       u8"<div class=\"content\">正文一段。<!--ad-->广告<!--/ad--></div></body></html>"));
        files::writeWhole(articleList, article + "\r\n");
        s.Edit9 = articleList;
    };
    // Clears the other six replacement boxes, which earlier rows filled with other text, so only
    // the Edit5 to Edit8 pair is applied and the check on the article concerns that pair alone.
    auto replacePairs = [&](const char8_t* find, const char8_t* replacement) {
        for (BoundText* f : {&s.Edit10, &s.Edit11, &s.Edit12, &s.Edit13, &s.Edit14, &s.Edit15}) *f = std::string();
        s.Edit5 = gbk(find);
        s.Edit8 = gbk(replacement);
    };
    // An import list of a collection whose page b.htm is missing and has its source copy.
    const std::string importList = path(outputlayout::importListName());
    // Page b.htm is never written; its copy in the source folder has the heading and body the
    // manual markers below select, so the rebuilt page must contain that body text.
    auto collectedWithSources = [&] {
        files::writeWhole(path(outputlayout::sourceFolder() + "b~1.htm"),
                          gbk(u8"<html><body><h1 class=t>再来一次</h1><div class=\"content\">源文件正文。</div></body></html>"));
        files::writeWhole(importList, outputlayout::importListHeader() + "\r\n" + path("b.htm") + "\r\n");
        s.Edit9 = importList;
        s.Edit3 = gbkPath(m_work.path()) + "/";
        s.CheckBox5 = true;
        control<QRadioButton>(form, "RadioButton4")->click();
        s.Edit33 = "<h1";
        s.Edit34 = "</h1>";
        s.Edit35 = s.Edit36 = std::string();
        s.Edit37 = "<div";
        s.Edit38 = "</div>";
        s.Edit39 = "content";
        s.Edit40 = std::string();
        s.Edit2 = std::string();  // no text the written page must contain
    };
    // The rule boxes are enabled only in the manual rule mode, and act's Type fails on a disabled
    // box, so every row typing into one clicks this radio button first.
    auto manualRule = [&] { control<QRadioButton>(form, "RadioButton4")->click(); };
    // Two sites with the first selected, the panel shown and Edit1 empty, so taking the selection
    // changes both Edit1 and the panel and either change can be observed.
    auto popularSites = [&] {
        w.ListBox1 = std::vector<std::string>{listUrl, "http://127.0.0.1:1/"};
        w.ListBox1Index = 0;
        w.Panel8Visible = true;
        s.Edit1 = std::string();
    };
    // isHidden reflects only the panel's own hide state; isVisible would also be false whenever
    // the panel's tab is not the current one.
    auto panelShown = [&](const char* name) { return [&form, name] { return !control<QWidget>(form, name)->isHidden(); }; };
    auto panelHidden = [&](const char* name) { return [&form, name] { return control<QWidget>(form, name)->isHidden(); }; };
    // Only the most recent target the host was asked to open counts, and it must contain the
    // expected text.
    auto opened = [&](const std::string& target) {
        return [&host, target] { return !host.opened().empty() && host.opened().back().find(target) != std::string::npos; };
    };

    // Rows are grouped as on screen. An edit row types text and expects the bound setting to hold
    // it. The four marker lists repeat one pattern of add, delete, clear and move up. RadioButton4
    // and RadioButton3 switch the rule boxes on and off, and each tab 4 pass prepares its files
    // and expects a success box together with a changed file.
    const std::vector<Wire> table = {
        // The folder panel.
        {"Edit3", typed(u8"/tmp/采集"), {}, textIs(s.Edit3, u8"/tmp/采集")},
        {"Button2", kClick, [&] { host.answerNextDialog(out); }, [&] { return s.Edit3.get() == out; }},
        {"Button30", kClick, [&] { s.Edit3 = out; }, [&] { return files::isDir(out) && !host.opened().empty() && host.opened().back() == out; }},
        {"Button5", kClick, [&] { s.Edit33 = "<h2 class=saved"; host.answerNextDialog(path("saved.ini")); },
         [&] { return readinifile(path("saved.ini"), "ZEVIREZ", "Edit33", "") == "<h2 class=saved"; }},
        {"Button6", kClick,
         [&] {
             // Written under the same section and key that Button5 saves Edit33 to, so the import
             // has to copy this value into s.Edit33.
             writeinifile(path("import.ini"), "ZEVIREZ", "Edit33", "<h3 class=imported");
             host.answerNextDialog(path("import.ini"));
         },
         textIs(s.Edit33, u8"<h3 class=imported")},
        {"Button31", kClick, {}, opened("/dudadavod/vkwebhelp/index.htm")},
        {"Button32", kClick, {}, [&] { return walk.boxShown(u8"感谢您使用澄岳网站数据采集器"); }},
        {"Button28", kClick, {}, [&] {
             // The rule editor is created as a child of the main window, so it is found among the
             // form's children.
             auto* editor = form.findChild<TForm2*>();
             return editor && editor->isVisible();
         }},
        // Hidden, and read by nothing: a click moves the check between the two, nothing else.
        {"RadioButton1", kClick, {}, [&] { return !control<QRadioButton>(form, "RadioButton2")->isChecked(); }},
        {"RadioButton2", kClick, {}, [&] { return !control<QRadioButton>(form, "RadioButton1")->isChecked(); }},
        {"Edit42", typed(u8"无用"), {}, [&] { return control<QLineEdit>(form, "Edit42")->isHidden(); }},

        // Tab 1: the site.
        {"Edit1", typed(u8"www.example.com/列表"), {}, textIs(s.Edit1, u8"www.example.com/列表")},
        {"Button1", kClick, [&] { s.Edit1 = listUrl; }, [&] { return ctx.WebBrowser1->hasDocument() && ctx.WebBrowser1->location() == listUrl; }},
        {"Button38", kClick, [&] { listPageShown(); w.Timer6.enabled = false; },
         [&] { return pageAnswer(browser1, QStringLiteral("document.designMode")).toString() == u"on"; }},
        {"Button37", kClick, [&] { w.Timer6.enabled = false; },
         [&] { return pageAnswer(browser1, QStringLiteral("document.designMode")).toString() == u"off"; }},
        {"Button39", kClick, [&] { listPageShown(); }, [&] { return ctx.WebBrowser1->location() == "about:blank"; }},
        {"Button34", kClick, [&] { w.ListBox1 = std::vector<std::string>{listUrl}; w.Panel8Visible = false; }, panelShown("Panel8")},
        {"Button36", kClick, [&] { w.Panel8Visible = true; }, panelHidden("Panel8")},
        {"Button35", kClick, popularSites, [&] { return s.Edit1.get() == listUrl && control<QWidget>(form, "Panel8")->isHidden(); }},
        {"ListBox1", kDoubleClick, popularSites, [&] { return s.Edit1.get() == listUrl && control<QWidget>(form, "Panel8")->isHidden(); }},

        // Tab 2: the rules. The rule boxes take typing in the manual rule mode only.
        {"CheckBox1", kClick, turnOff(s.CheckBox1), isOn(s.CheckBox1)},
        {"Edit6", typed(u8"10"), {}, textIs(s.Edit6, u8"10")},
        {"Edit7", typed(u8"99"), {}, textIs(s.Edit7, u8"99")},
        {"Edit18", typed(u8"/2024/"), {}, textIs(s.Edit18, u8"/2024/")},
        {"Edit19", typed(u8"广告"), {}, textIs(s.Edit19, u8"广告")},
        {"RadioButton4", kClick, {}, [&] { return s.RadioButton4.get() && control<QLineEdit>(form, "Edit33")->isEnabled(); }},
        {"CheckBox6", kClick, turnOff(s.CheckBox6), isOn(s.CheckBox6)},
        {"CheckBox7", kClick, turnOff(s.CheckBox7), isOn(s.CheckBox7)},
        {"CheckBox8", kClick, turnOff(s.CheckBox8), isOn(s.CheckBox8)},
        {"CheckBox9", kClick, turnOff(s.CheckBox9), isOn(s.CheckBox9)},
        {"Edit16", typed(u8"_p"), manualRule, textIs(s.Edit16, u8"_p")},
        {"Edit17", typed(u8"3"), {}, textIs(s.Edit17, u8"3")},
        {"Edit33", typed(u8"<h2"), manualRule, textIs(s.Edit33, u8"<h2")},
        {"Edit34", typed(u8"</h2>"), manualRule, textIs(s.Edit34, u8"</h2>")},
        {"Edit35", typed(u8"标题"), manualRule, textIs(s.Edit35, u8"标题")},
        {"Edit36", typed(u8"广告"), manualRule, textIs(s.Edit36, u8"广告")},
        {"Edit37", typed(u8"<section"), manualRule, textIs(s.Edit37, u8"<section")},
        {"Edit38", typed(u8"</section>"), manualRule, textIs(s.Edit38, u8"</section>")},
        {"Edit39", typed(u8"正文"), manualRule, textIs(s.Edit39, u8"正文")},
        {"Edit40", typed(u8"评论"), manualRule, textIs(s.Edit40, u8"评论")},
        {"Edit43", typed(u8"一"), {}, textIs(s.Edit43, u8"一")},
        {"Edit44", typed(u8"二"), {}, textIs(s.Edit44, u8"二")},
        {"Edit45", typed(u8"三"), {}, textIs(s.Edit45, u8"三")},
        {"Edit46", typed(u8"四"), {}, textIs(s.Edit46, u8"四")},
        {"RadioButton3", kClick, {}, [&] { return s.RadioButton3.get() && !control<QLineEdit>(form, "Edit33")->isEnabled(); }},
        // The hidden marker lists: add, delete, clear and move up for each of the four.
        {"ComboBox1", typed(u8"<div id=正文"), {}, textIs(s.ComboBox1.text, u8"<div id=正文")},
        {"Button7", kClick, markers(s.ComboBox1, {}, -1, "<p"), itemsAre(s.ComboBox1, {"<p"})},
        {"Button8", kClick, markers(s.ComboBox1, {"a", "b"}, 1), itemsAre(s.ComboBox1, {"a"})},
        {"Button18", kClick, markers(s.ComboBox1, {"a"}, 0), itemsAre(s.ComboBox1, {})},
        {"Button23", kClick, markers(s.ComboBox1, {"a", "b"}, 1), itemsAre(s.ComboBox1, {"b", "a"})},
        {"ComboBox2", typed(u8"</div>"), {}, textIs(s.ComboBox2.text, u8"</div>")},
        {"Button9", kClick, markers(s.ComboBox2, {}, -1, "<p"), itemsAre(s.ComboBox2, {"<p"})},
        {"Button10", kClick, markers(s.ComboBox2, {"a", "b"}, 1), itemsAre(s.ComboBox2, {"a"})},
        {"Button19", kClick, markers(s.ComboBox2, {"a"}, 0), itemsAre(s.ComboBox2, {})},
        {"Button24", kClick, markers(s.ComboBox2, {"a", "b"}, 1), itemsAre(s.ComboBox2, {"b", "a"})},
        {"ComboBox3", typed(u8"<h1"), {}, textIs(s.ComboBox3.text, u8"<h1")},
        {"Button11", kClick, markers(s.ComboBox3, {}, -1, "<p"), itemsAre(s.ComboBox3, {"<p"})},
        {"Button12", kClick, markers(s.ComboBox3, {"a", "b"}, 1), itemsAre(s.ComboBox3, {"a"})},
        {"Button20", kClick, markers(s.ComboBox3, {"a"}, 0), itemsAre(s.ComboBox3, {})},
        {"Button25", kClick, markers(s.ComboBox3, {"a", "b"}, 1), itemsAre(s.ComboBox3, {"b", "a"})},
        {"ComboBox4", typed(u8"</h1>"), {}, textIs(s.ComboBox4.text, u8"</h1>")},
        {"Button13", kClick, markers(s.ComboBox4, {}, -1, "<p"), itemsAre(s.ComboBox4, {"<p"})},
        {"Button14", kClick, markers(s.ComboBox4, {"a", "b"}, 1), itemsAre(s.ComboBox4, {"a"})},
        {"Button21", kClick, markers(s.ComboBox4, {"a"}, 0), itemsAre(s.ComboBox4, {})},
        {"Button26", kClick, markers(s.ComboBox4, {"a", "b"}, 1), itemsAre(s.ComboBox4, {"b", "a"})},
        {"Edit20", typed(u8"span"), {}, textIs(s.Edit20, u8"span")},
        {"CheckBox4", kClick, turnOff(s.CheckBox4), isOn(s.CheckBox4)},
        {"Edit2", typed(u8"news"), {}, textIs(s.Edit2, u8"news")},

        // Tab 3: the links and the run.
        {"Button4", kClick,
         [&] {
             // Earlier rows typed link filters into Edit18 and Edit19 and may have turned
             // CheckBox1 on; clearing them lets both links of the list page pass, and emptying
             // RichEdit1 makes sure the links found come from this click.
             listPageShown();
             s.Edit18 = s.Edit19 = std::string();
             s.CheckBox1 = false;
             w.RichEdit1 = std::string();
         },
         [&] { return w.RichEdit1.get().find("/a.htm") != std::string::npos && w.RichEdit1.get().find("/b.htm") != std::string::npos; }},
        {"RichEdit1", typed(u8"http://a/2.htm\nhttp://a/1.htm"), {}, textIs(w.RichEdit1, u8"http://a/2.htm\r\nhttp://a/1.htm")},
        {"Button41", kClick, {}, textIs(w.RichEdit1, u8"http://a/1.htm\r\nhttp://a/2.htm")},
        {"Button33", kClick, {}, textIs(w.RichEdit1, u8"")},
        {"Edit4", typed(u8"0.5"), {}, textIs(s.Edit4, u8"0.5")},
        {"concurrencyBox", typed(u8"16"), [&] { s.concurrency = 1; }, [&] { return s.concurrency.get() == 16; }},
        {"CheckBox3", kClick, turnOff(s.CheckBox3), isOn(s.CheckBox3)},
        {"Button40", kClick, [&] { w.RichEdit1 = std::string(); }, [&] { return walk.boxShown(u8"请先获取链接再进行采集"); }},
        {"RichEdit3", typed(u8"http://a/9.htm"), {}, textIs(w.RichEdit3, u8"http://a/9.htm")},
        // The retry pass in the collection browser: a page that cannot be loaded is logged and listed.
        {"Button3", kClick,
         [&] {
             // A real run into the out folder with a short delay, over one address that cannot
             // load.
             s.Edit3 = out;
             s.Edit4 = "0.1";
             w.RichEdit3 = "file:///nonexistent-chengyue/9.htm";
         },
         [&] {
             // The run must have returned to idle, the failed list in the output folder must hold
             // the address, and the log box must show the load failure.
             return ctx.runStage == RunStage::Idle &&
                    has(out + outputlayout::failedListName(), u8"file:///nonexistent-chengyue/9.htm") &&
                    control<QPlainTextEdit>(form, "RichEdit2")->toPlainText().contains(q(u8"页面加载失败："));
         }},
        {"RichEdit2", {Act::Log, u8"采集日志一行"}, {}, [&] { return control<QPlainTextEdit>(form, "RichEdit2")->toPlainText().endsWith(q(u8"采集日志一行")); }},
        {"CheckBox2", kClick, turnOff(w.CheckBox2), isOn(w.CheckBox2)},

        // Tab 4: the passes over collected pages; each ends with "处理成功" and changes the file.
        {"Edit9", typed(u8"/tmp/列表.txt"), {}, textIs(s.Edit9, u8"/tmp/列表.txt")},
        {"Button16", kClick, [&] { host.answerNextDialog(articleList); },
         [&] { return s.Edit9.get() == articleList && readinifile(ctx.folders.iniFile, "SOFTini", "clfile", "") == articleList; }},
        {"Edit5", typed(u8"甲"), {}, textIs(s.Edit5, u8"甲")},
        {"Edit8", typed(u8"乙"), {}, textIs(s.Edit8, u8"乙")},
        {"Edit10", typed(u8"丙"), {}, textIs(s.Edit10, u8"丙")},
        {"Edit11", typed(u8"丁"), {}, textIs(s.Edit11, u8"丁")},
        {"Edit12", typed(u8"戊"), {}, textIs(s.Edit12, u8"戊")},
        {"Edit13", typed(u8"己"), {}, textIs(s.Edit13, u8"己")},
        {"Edit14", typed(u8"庚"), {}, textIs(s.Edit14, u8"庚")},
        {"Edit15", typed(u8"辛"), {}, textIs(s.Edit15, u8"辛")},
        {"Button15", kClick, [&] { collected(); replacePairs(u8"正文一段", u8"正文两段"); },
         [&] { return walk.boxShown(u8"处理成功") && has(article, u8"正文两段"); }},
        {"Edit21", typed(u8"<!--a-->"), {}, textIs(s.Edit21, u8"<!--a-->")},
        {"Edit22", typed(u8"<!--/a-->"), {}, textIs(s.Edit22, u8"<!--/a-->")},
        {"Edit23", typed(u8"含"), {}, textIs(s.Edit23, u8"含")},
        {"Edit24", typed(u8"不含"), {}, textIs(s.Edit24, u8"不含")},
        {"Edit25", typed(u8"<b>"), {}, textIs(s.Edit25, u8"<b>")},
        {"Edit26", typed(u8"</b>"), {}, textIs(s.Edit26, u8"</b>")},
        {"Edit27", typed(u8"二含"), {}, textIs(s.Edit27, u8"二含")},
        {"Edit28", typed(u8"二不含"), {}, textIs(s.Edit28, u8"二不含")},
        {"Edit29", typed(u8"<i>"), {}, textIs(s.Edit29, u8"<i>")},
        {"Edit30", typed(u8"</i>"), {}, textIs(s.Edit30, u8"</i>")},
        {"Edit31", typed(u8"三含"), {}, textIs(s.Edit31, u8"三含")},
        {"Edit32", typed(u8"三不含"), {}, textIs(s.Edit32, u8"三不含")},
        {"Button27", kClick,
         [&] {
             // Only the first start and end pair is set; the include, exclude and other pairs are
             // cleared so that nothing else is removed.
             collected();
             s.Edit21 = "<!--ad-->";
             s.Edit22 = "<!--/ad-->";
             // The article must lose the advertisement between the markers but keep the body
             // sentence in front of them, which shows that only the marked span was cut.
             for (BoundText* f : {&s.Edit23, &s.Edit24, &s.Edit25, &s.Edit26, &s.Edit27, &s.Edit28, &s.Edit29,
                                  &s.Edit30, &s.Edit31, &s.Edit32})
                 *f = std::string();
         },
         [&] { return walk.boxShown(u8"处理成功") && !has(article, u8"广告") && has(article, u8"正文一段。"); }},
        {"Button17", kClick,
         [&] {
             // The h1 markers pick the heading as the title, so <title>旧标题</title> must become
             // <title>新标题</title>.
             collected();
             s.ComboBox3.items = std::vector<std::string>{"<h1"};
             s.ComboBox4.items = std::vector<std::string>{"</h1>"};
         },
         [&] { return walk.boxShown(u8"处理成功") && has(article, u8"<title>新标题</title>"); }},
        {"CheckBox5", kClick, turnOff(s.CheckBox5), isOn(s.CheckBox5)},
        {"Button22", kClick, collectedWithSources,
         [&] { return walk.boxShown(u8"处理成功") && has(path("b.htm"), u8"源文件正文。"); }},

        // The e-mail prompt.
        {"Edit41", typed(u8"me@example.com"), {}, textIs(w.Edit41, u8"me@example.com")},
        {"Button29", kClick, [&] { w.Edit41 = "not-an-address"; }, [&] { return walk.boxShown(u8"请输入正确的邮箱!"); }},
    };
    // The effects stack up in table order, so a row moved to another place may need a different
    // prepare step.
    walk.run(form, table);
}

// The rule editor over a maintainer's program folder with both databases.
TEST_F(WiringTest, EveryControlOfTheRuleEditorDoesWhatItSays) {
    // No window owns this host; the editor gets it through the context.
    QtHost host(nullptr, nullptr, QtHost::Mode::Scripted);
    AppContext ctx;
    ctx.host = &host;
    // The program and data folders are the same temporary folder with a trailing "/", since every
    // file name below is appended to it.
    ctx.folders.appFolder = ctx.folders.dataFolder = gbkPath(m_work.path()) + "/";
    const std::string& app = ctx.folders.appFolder;
    // Both database files are created empty before they are opened; the second argument differs
    // between the two.
    createRuleDatabase(app + kRuleDatabaseFile, false);
    createRuleDatabase(app + kUserRuleDatabaseFile, true);
    RuleDatabase rules, users;
    std::string error;
    // The rows read and write both databases directly, so the test stops if either cannot be
    // opened.
    ASSERT_EQ(rules.open(app + kRuleDatabaseFile, error), RuleDatabase::Opened::Connected);
    ASSERT_EQ(users.open(app + kUserRuleDatabaseFile, error), RuleDatabase::Opened::Connected);
    // Gives the user listing a row from the start, which the DBGrid2 row loads into Edit1.
    users.execute("insert into vkwebtab(webbz, webadd, btbzstart, mark) values(?, ?, ?, ?)",
                  {"user-site", "http://www.user.example/", "<h4", "0"});

    // The editor's own table, built independently of the main window test.
    TForm2 editor(ctx);
    editor.show();
    settle();
    RuleEditorBoxes& b = editor.editor().boxes;
    Walk walk(host);
    auto* grid1 = control<QTableWidget>(editor, "DBGrid1");
    auto* grid2 = control<QTableWidget>(editor, "DBGrid2");
    // Any cell of the grid counts, but only when its text matches exactly.
    auto gridHas = [](QTableWidget* grid, const char* text) {
        return [grid, text] { return !grid->findItems(QString::fromUtf8(text), Qt::MatchExactly).isEmpty(); };
    };
    // Writes to the rule database directly, behind the editor's back, so only a reload by the
    // clicked button can bring the row into grid 1.
    auto addRow = [&](const char* key, const char* site, const char* titleStart) {
        rules.execute("insert into vkwebtab(webbz, webadd, psnum, btbzstart) values(?, ?, ?, ?)", {key, site, "1", titleStart});
    };

    // Rows depend on each other: Button7 searches for the site Button3 listed and must show
    // exactly one row even though its Edit39 text matches no rule, so that row matches on Edit2.
    // DBGrid1 then loads that row's "<h5" into Edit33, and Button2, answered yes, deletes it from
    // the grid.
    const std::vector<Wire> table = {
        {"Edit1", typed(u8"站点"), {}, textIs(b.Edit1, u8"站点")},
        {"Edit2", typed(u8"www.site.example"), {}, textIs(b.Edit2, u8"www.site.example")},
        {"Edit3", typed(u8"维护者"), {}, textIs(b.Edit3, u8"维护者")},
        {"Edit4", typed(u8"5"), {}, textIs(b.Edit4, u8"5")},
        {"Edit16", typed(u8"_p"), {}, textIs(b.Edit16, u8"_p")},
        {"Edit33", typed(u8"<h2"), {}, textIs(b.Edit33, u8"<h2")},
        {"Edit34", typed(u8"</h2>"), {}, textIs(b.Edit34, u8"</h2>")},
        {"Edit35", typed(u8"标题"), {}, textIs(b.Edit35, u8"标题")},
        {"Edit36", typed(u8"广告"), {}, textIs(b.Edit36, u8"广告")},
        {"Edit5", typed(u8"新闻"), {}, textIs(b.Edit5, u8"新闻")},
        {"Edit6", typed(u8"专题"), {}, textIs(b.Edit6, u8"专题")},
        {"Edit37", typed(u8"<article"), {}, textIs(b.Edit37, u8"<article")},
        {"Edit38", typed(u8"</article>"), {}, textIs(b.Edit38, u8"</article>")},
        {"Edit39", typed(u8"正文"), {}, textIs(b.Edit39, u8"正文")},
        {"Edit40", typed(u8"评论"), {}, textIs(b.Edit40, u8"评论")},
        {"Edit7", typed(u8"。"), {}, textIs(b.Edit7, u8"。")},
        {"Edit8", typed(u8"版权"), {}, textIs(b.Edit8, u8"版权")},
        {"CheckBox6", kClick, turnOff(b.CheckBox6), isOn(b.CheckBox6)},
        {"CheckBox7", kClick, turnOff(b.CheckBox7), isOn(b.CheckBox7)},
        {"CheckBox8", kClick, turnOff(b.CheckBox8), isOn(b.CheckBox8)},
        {"CheckBox9", kClick, turnOff(b.CheckBox9), isOn(b.CheckBox9)},
        // "添加": the boxes become a row of the rule database, shown in grid 1.
        {"Button1", kClick, [&] { b.Edit1 = "added-site"; }, gridHas(grid1, "added-site")},
        // "全部": every rule, also one written by another program meanwhile.
        {"Button3", kClick, [&] { addRow("listed-site", "www.listed.example", "<h5"); }, gridHas(grid1, "listed-site")},
        {"Button7", kClick, [&] { b.Edit2 = "www.listed"; b.Edit39 = "no-such-body-marker"; },
         [&] { return grid1->rowCount() == 1 && gridHas(grid1, "listed-site")(); }},
        {"DBGrid1", kDoubleClick, [&] { b.Edit33 = std::string(); }, textIs(b.Edit33, u8"<h5")},
        {"Button2", kClick, [&] { b.Edit1 = "listed-site"; host.answerNextQuestion(true); },
         [&] { return !host.questions().empty() && !gridHas(grid1, "listed-site")(); }},
        // The hidden user listing.
        {"Button4", kClick, [&] {
             // Inserted after the editor opened, so the grid shows it only if Button4 queries the
             // user database again.
             users.execute("insert into vkwebtab(webbz, webadd, mark) values(?, ?, ?)", {"late-user-site", "http://late/", "0"});
         }, gridHas(grid2, "late-user-site")},
        {"DBGrid2", kDoubleClick, [&] { b.Edit1 = std::string(); }, textIs(b.Edit1, u8"user-site")},
        // "生成文件": the library file from the rules, installed where the collector reads it.
        {"Button5", kClick, {}, [&] { return files::isFile(app + "gzpzfile") && files::isFile(app + "inifile/gzpzfile"); }},
        {"Button6", kClick,
         [&] { libraryfile::writeLibrary(std::vector<SiteRule>{}, app + "records", app + "pzfileA"); },
         [&] { return files::isFile(app + "123.txt"); }},
    };
    // As with the main window, rows run in table order and share the editor's state.
    walk.run(editor, table);
}

}  // namespace
