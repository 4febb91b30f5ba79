// The main window: the layout of mainform.ui, fonts, timers, bindings and event wiring.
#include "mainform.h"

#include "ui_mainform.h"

#include "app/lifecycle.h"
#include "app/startup.h"
#include "base/version.h"
#include "collect/collectionrun.h"
#include "collect/harvest.h"
#include "collect/harvestbrowser.h"
#include "collect/outputfolder.h"
#include "controlbinding.h"
#include "gbktext.h"
#include "online/browserpanes.h"
#include "online/softwareupdate.h"
#include "online/startuptasks.h"
#include "reprocess/listfile.h"
#include "reprocess/reextract.h"
#include "reprocess/replacepass.h"
#include "reprocess/titlepass.h"
#include "ruleeditor.h"
#include "rules/settingsedits.h"
#include "rules/settingsfile.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <exception>
#include <utility>

namespace {

// The window's outer size, frame included. At the first showing the frame's extra size is
// subtracted, so the frame plus the client area comes to 1024 by 691; with a frame adding 16 by 39
// pixels, for example, the client area becomes 1008 by 652.
constexpr QSize kOuterSize(1024, 691);
// Every control is drawn in 宋体; where that is missing, in a CJK font a Debian system has.
const QStringList kSongTi = {QStringLiteral(u"宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")};
// Used only for the large title caption. As with kSongTi, Qt tries each family in the list in
// order.
const QStringList kKaiTi = {QStringLiteral(u"华文楷体"), QStringLiteral("STKaiti"), QStringLiteral("AR PL UKai CN"),
                            QStringLiteral("WenQuanYi Micro Hei")};

// Sizes are set in pixels rather than points, so each caption keeps the same pixel height whatever
// the screen's point-to-pixel ratio is.
QFont pixelFont(const QStringList& families, int pixels, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Changes only the WindowText role, which labels draw their text with, on a copy of the control's
// palette. Every other colour the control had is kept.
void paintRed(QWidget* control) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    control->setPalette(palette);
}

}  // namespace

// The order matters: controls must exist before they are styled and bound; timers must exist
// before bindWindowState looks them up by name; and every binding must be in place before
// FormCreate, so that whatever the engine writes at start-up already reaches its control.
MainForm::MainForm(const std::string& commandLine, QtHost::Mode hostMode, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainForm>()) {
    ui->setupUi(this);
    // The system menu and the minimise box; no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(kOuterSize);
    // Must come before bindWindowState, which binds the status text to the status panel created
    // here.
    styleControls();
    createTimers();

    // RichEdit2 becomes the collection log. The host must exist before the first run() call,
    // because run() reports failures through it.
    m_host = std::make_unique<QtHost>(this, ui->RichEdit2, hostMode);
    m_browser1 = std::make_unique<WebBrowser>(ui->WebBrowser1);
    m_browser2 = std::make_unique<WebBrowser>(ui->WebBrowser2);
    m_browser3 = std::make_unique<WebBrowser>(ui->WebBrowser3);
    m_ctx.host = m_host.get();
    m_ctx.WebBrowser1 = m_browser1.get();
    m_ctx.WebBrowser2 = m_browser2.get();
    m_ctx.WebBrowser3 = m_browser3.get();
    // Holds no state: each call asks SingleInstance afresh whether a process under kUpdateCopyTag
    // is running.
    m_ctx.updateCopyRunning = [] { return SingleInstance::isRunning(kUpdateCopyTag); };

    bindSettings();
    bindWindowState();
    connectHandlers();
    // Every resize of the title panel then re-places the banner through eventFilter.
    ui->Panel6->installEventFilter(this);
    placeBanner();

    const std::string programPath = runningProgramPath(nullptr);
    // Registered before the start-up work, so a second start finds this window at once.
    m_instance.listen(windowClassName(commandLine, programPath), [this] { comeForward(); });
    // If FormCreate throws, m_showsAtStart keeps its default of true and the failure is shown as a
    // message box.
    run([&] { m_showsAtStart = FormCreate(m_ctx, programPath, commandLine); });
    // The version is added to the title only when the window is meant to be seen.
    if (m_showsAtStart) setWindowTitle(windowTitle() + QStringLiteral(" V") + QString::fromLatin1(kVersion));
}

MainForm::~MainForm() {
    // The controls go first: their change signals write into m_ctx, which is still here.
    delete takeCentralWidget();
}

// The 13-pixel window font is inherited by every control that gets no font of its own. The calls
// after it override it for the title, the mail captions and the mail controls.
void MainForm::styleControls() {
    setFont(pixelFont(kSongTi, 13, false));
    ui->titleCaption->setFont(pixelFont(kKaiTi, 56, true));
    paintRed(ui->titleCaption);
    ui->emailCaption->setFont(pixelFont(kSongTi, 19, true));
    paintRed(ui->emailCaption);
    ui->Edit41->setFont(pixelFont(kSongTi, 19, false));
    ui->Button29->setFont(pixelFont(kSongTi, 19, false));
    ui->emailNotice->setFont(pixelFont(kSongTi, 16, true));
    paintRed(ui->emailNotice);
    paintRed(ui->reprocessHint);

    // With stretch 1 the status text takes all the width the permanent contact label on the right
    // leaves free.
    m_statusPanel = new QLabel(this);
    m_statusPanel->setObjectName(QStringLiteral("statusPanel"));
    statusBar()->addWidget(m_statusPanel, 1);
    auto* contact = new QLabel(QStringLiteral(u"联系作者：请见“使用帮助”"), this);
    contact->setObjectName(QStringLiteral("contactPanel"));
    statusBar()->addPermanentWidget(contact);
}

// The timers are only created, named and parented here. Their interval and running state come from
// bindTimer in bindWindowState, which finds them by these names.
void MainForm::createTimers() {
    for (const char* name : {"Timer1", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6"}) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
    }
}

// CONTROL_OF pairs a settings field with the ui control of the same name, so each listed name must
// exist both in CollectorSettings and in the form. Each bind call shows the field's value at once.
void MainForm::bindSettings() {
    CollectorSettings& s = m_ctx.settings;
#define CONTROL_OF(name) {&s.name, ui->name}
    const std::pair<BoundFlag*, QAbstractButton*> flags[] = {
        CONTROL_OF(CheckBox1), CONTROL_OF(CheckBox3), CONTROL_OF(CheckBox4), CONTROL_OF(CheckBox5),
        CONTROL_OF(CheckBox6), CONTROL_OF(CheckBox7), CONTROL_OF(CheckBox8), CONTROL_OF(CheckBox9),
        CONTROL_OF(RadioButton3), CONTROL_OF(RadioButton4), {&s.autofind, ui->autofindBox},
    };
    const std::pair<BoundText*, QLineEdit*> texts[] = {
        CONTROL_OF(Edit1),  CONTROL_OF(Edit2),  CONTROL_OF(Edit3),  CONTROL_OF(Edit4),  CONTROL_OF(Edit5),
        CONTROL_OF(Edit6),  CONTROL_OF(Edit7),  CONTROL_OF(Edit8),  CONTROL_OF(Edit9),  CONTROL_OF(Edit10),
        CONTROL_OF(Edit11), CONTROL_OF(Edit12), CONTROL_OF(Edit13), CONTROL_OF(Edit14), CONTROL_OF(Edit15),
        CONTROL_OF(Edit16), CONTROL_OF(Edit17), CONTROL_OF(Edit18), CONTROL_OF(Edit19), CONTROL_OF(Edit20),
        CONTROL_OF(Edit21), CONTROL_OF(Edit22), CONTROL_OF(Edit23), CONTROL_OF(Edit24), CONTROL_OF(Edit25),
        CONTROL_OF(Edit26), CONTROL_OF(Edit27), CONTROL_OF(Edit28), CONTROL_OF(Edit29), CONTROL_OF(Edit30),
        CONTROL_OF(Edit31), CONTROL_OF(Edit32), CONTROL_OF(Edit33), CONTROL_OF(Edit34), CONTROL_OF(Edit35),
        CONTROL_OF(Edit36), CONTROL_OF(Edit37), CONTROL_OF(Edit38), CONTROL_OF(Edit39), CONTROL_OF(Edit40),
        CONTROL_OF(Edit43), CONTROL_OF(Edit44), CONTROL_OF(Edit45), CONTROL_OF(Edit46),
    };
    const std::pair<MarkerList*, QComboBox*> lists[] = {
        CONTROL_OF(ComboBox1), CONTROL_OF(ComboBox2), CONTROL_OF(ComboBox3), CONTROL_OF(ComboBox4),
    };
#undef CONTROL_OF
    for (const auto& [field, box] : flags) bindFlag(*field, box);
    for (const auto& [field, edit] : texts) bindText(*field, edit);
    for (const auto& [list, box] : lists) bindList(*list, box);
    // Must come before bindNumber, which keeps the value within the box's bounds. If binding came
    // first, the field's value would be clamped to the spin box's default range.
    ui->concurrencyBox->setRange(kMinConcurrency, kMaxConcurrency);
    bindNumber(s.concurrency, ui->concurrencyBox);
    // One flag enables or disables all eight manual-rule boxes together.
    bindEnabled(s.manualBoxesEnabled, {ui->Edit33, ui->Edit34, ui->Edit35, ui->Edit36, ui->Edit37, ui->Edit38,
                                       ui->Edit39, ui->Edit40});
    bindEnabled(s.Edit16Enabled, {ui->Edit16});
}

void MainForm::bindWindowState() {
    WindowState& w = m_ctx.window;
    // The progress and upgrade labels start with the captions the window is drawn with.
    w.Label9.setFromControl(toGbk(ui->Label9->text()));
    w.Label40.setFromControl(toGbk(ui->Label40->text()));
    w.Label41.setFromControl(toGbk(ui->Label41->text()));

    bindText(w.RichEdit1, ui->RichEdit1);
    bindText(w.RichEdit3, ui->RichEdit3);
    bindText(w.Label9, ui->Label9);
    bindText(w.Label12, ui->Label12);
    bindText(w.Label40, ui->Label40);
    bindText(w.Label41, ui->Label41);
    bindText(w.Edit41, ui->Edit41);
    bindText(w.statusText, m_statusPanel);
    bindFlag(w.CheckBox2, ui->CheckBox2);
    bindItems(w.ListBox1, ui->ListBox1);
    bindPage(w.currentTab, ui->PageControl1);
    bindVisible(w.Panel3Visible, ui->Panel3);
    bindVisible(w.Panel4Visible, ui->Panel4);
    bindVisible(w.Panel5Visible, ui->Panel5);
    bindVisible(w.Panel8Visible, ui->Panel8);
    bindVisible(w.Button28Visible, ui->Button28);
    // Widening or narrowing the banner only moves it; placeBanner reads the flag's current value.
    w.Panel7Wide.observe([this](bool) { placeBanner(); });
    // The folder panel's own caption, drawn behind its controls as a panel caption is.
    auto* panel1Caption = new QLabel(ui->Panel1);
    panel1Caption->setObjectName(QStringLiteral("Panel1Caption"));
    panel1Caption->setAlignment(Qt::AlignCenter);
    // Lowered below its siblings so the panel's other controls stay on top of it.
    panel1Caption->lower();
    w.Panel1Caption.observe([panel1Caption, panel = ui->Panel1](const std::string& gbkText) {
        // The geometry is refreshed on each new caption, so the label covers the panel at whatever
        // size it has then.
        panel1Caption->setGeometry(panel->rect());
        panel1Caption->setText(fromGbk(gbkText));
    });

    const std::pair<TimerState*, const char*> timers[] = {
        {&w.Timer1, "Timer1"}, {&w.Timer2, "Timer2"}, {&w.Timer3, "Timer3"},
        {&w.Timer4, "Timer4"}, {&w.Timer5, "Timer5"}, {&w.Timer6, "Timer6"},
    };
    // findChild returns null for a timer that createTimers did not make.
    for (const auto& [state, name] : timers) bindTimer(*state, findChild<QTimer*>(QString::fromLatin1(name)));
}

// Every handler goes through run(), so an exception it throws becomes a message box instead of
// leaving the event loop.
void MainForm::connectHandlers() {
    using Handler = void (*)(AppContext&);
    const std::pair<QAbstractButton*, Handler> clicks[] = {
        {ui->Button5, Button5Click},   {ui->Button6, Button6Click},
        {ui->Button7, Button7Click},   {ui->Button8, Button8Click},   {ui->Button18, Button18Click},
        {ui->Button23, Button23Click}, {ui->Button9, Button9Click},   {ui->Button10, Button10Click},
        {ui->Button19, Button19Click}, {ui->Button24, Button24Click}, {ui->Button11, Button11Click},
        {ui->Button12, Button12Click}, {ui->Button20, Button20Click}, {ui->Button25, Button25Click},
        {ui->Button13, Button13Click}, {ui->Button14, Button14Click}, {ui->Button21, Button21Click},
        {ui->Button26, Button26Click}, {ui->Button29, Button29Click},
        // The reprocessing tab: list file, replace, delete, title and re-extraction passes.
        {ui->Button16, Button16Click}, {ui->Button15, Button15Click}, {ui->Button27, Button27Click},
        {ui->Button17, Button17Click}, {ui->Button22, Button22Click},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this, [this, handler = handler] { run([&] { handler(m_ctx); }); });
    connect(ui->RadioButton3, &QAbstractButton::clicked, this, [this] { run([&] { RadioButton3Click(m_ctx.settings); }); });
    connect(ui->RadioButton4, &QAbstractButton::clicked, this, [this] { run([&] { RadioButton4Click(m_ctx.settings); }); });
    // "设置": the rule database editor, created on the first click and shown again later; not modal.
    connect(ui->Button28, &QAbstractButton::clicked, this, [this] {
        // Looks only at direct children, by type, so the editor built on the first click is the
        // one found on later clicks.
        auto* editor = findChild<TForm2*>(QString(), Qt::FindDirectChildrenOnly);
        // Parented to the main window, but TForm2 is a Qt::Window, so it is a separate top-level
        // window and is destroyed with this one.
        if (!editor) editor = new TForm2(m_ctx, this);
        editor->show();
        editor->raise();
        editor->activateWindow();
    });
    connectBrowsingAndRun();
}

void MainForm::connectBrowsingAndRun() {
    WindowState& w = m_ctx.window;
    using Handler = void (*)(AppContext&);
    const std::pair<QAbstractButton*, Handler> clicks[] = {
        {ui->Button1, Button1Click},   {ui->Button37, Button37Click}, {ui->Button38, Button38Click},
        {ui->Button39, Button39Click}, {ui->Button34, Button34Click}, {ui->Button35, Button35Click},
        {ui->Button36, Button36Click}, {ui->Button2, Button2Click},   {ui->Button30, Button30Click},
        {ui->Button31, Button31Click}, {ui->Button32, Button32Click}, {ui->Button4, Button4Click},
        {ui->Button33, Button33Click}, {ui->Button41, Button41Click}, {ui->Button40, Button40Click},
        {ui->Button3, Button3Click},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this, [this, handler = handler] { run([&] { handler(m_ctx); }); });
    // An empty address: after the message the typing goes on in the address line.
    connect(ui->Button1, &QAbstractButton::clicked, this, [this] {
        if (m_ctx.settings.Edit1->empty()) ui->Edit1->setFocus();
    });
    bindEnabled(w.Button40Enabled, {ui->Button40});

    // The popular sites: the selected row both ways, a double click goes there.
    connect(ui->ListBox1, &QListWidget::currentRowChanged, this, [&w](int row) { w.ListBox1Index.setFromControl(row); });
    // The QPointer makes the observer do nothing once the list widget has been destroyed.
    w.ListBox1Index.observe([box = QPointer(ui->ListBox1)](int row) {
        if (box) box->setCurrentRow(row);
    });
    connect(ui->ListBox1, &QListWidget::itemDoubleClicked, this, [this] { run([&] { ListBox1DblClick(m_ctx); }); });

    connect(m_browser1.get(), &WebBrowser::documentComplete, this,
            [this](const std::string&) { run([&] { WebBrowser1DocumentComplete(m_ctx); }); });
    connect(m_browser1.get(), &WebBrowser::statusTextChanged, this,
            [this](const std::string& text) { run([&] { WebBrowser1StatusTextChange(m_ctx, text); }); });
    connect(m_browser2.get(), &WebBrowser::documentComplete, this, [this](const std::string& address) {
        // Browser 2's handler also gets the address that finished loading and whether that load
        // succeeded.
        run([&] { WebBrowser2DocumentComplete(m_ctx, address, m_browser2->lastLoadSucceeded()); });
    });
    connect(m_browser3.get(), &WebBrowser::documentComplete, this,
            [this](const std::string&) { run([&] { WebBrowser3DocumentComplete(m_ctx); }); });

    // Created here rather than in createTimers and kept out of that name list; it is bound and
    // connected straight away.
    auto* retryPageTimer = new QTimer(this);
    retryPageTimer->setObjectName(QStringLiteral("retryPageTimer"));
    bindTimer(w.retryPageTimer, retryPageTimer);
    // Looked up by the names createTimers gave them; each timeout runs its engine handler inside
    // run().
    const std::pair<QTimer*, Handler> timers[] = {
        {findChild<QTimer*>(QStringLiteral("Timer1")), Timer1Timer},
        {findChild<QTimer*>(QStringLiteral("Timer2")), Timer2Timer},
        {findChild<QTimer*>(QStringLiteral("Timer3")), Timer3Timer},
        {findChild<QTimer*>(QStringLiteral("Timer4")), Timer4Timer},
        {findChild<QTimer*>(QStringLiteral("Timer5")), Timer5Timer},
        {findChild<QTimer*>(QStringLiteral("Timer6")), Timer6Timer},
        {retryPageTimer, retryPageTimerTimer},
    };
    for (const auto& [timer, handler] : timers)
        connect(timer, &QTimer::timeout, this, [this, handler = handler] { run([&] { handler(m_ctx); }); });
}

// Only std::exception is caught; its what() text is passed to the host as the message, so it must
// be GBK text like every other message. Any other exception type still propagates.
void MainForm::run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        m_host->messageBox(e.what());
    }
}

// Both the title caption and the banner take the title panel's rectangle, so they must be
// re-placed whenever that panel is resized.
void MainForm::placeBanner() {
    const QRect title = ui->Panel6->rect();
    ui->titleCaption->setGeometry(title);
    // Until a banner page asks to be shown, the banner lies beyond the title panel's right edge.
    ui->Panel7->setGeometry(m_ctx.window.Panel7Wide ? title : title.translated(title.width() + 500, 0));
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Panel6 && event->type() == QEvent::Resize) placeBanner();
    // Returns the base result, so the resize is still handled normally; the filter only adds the
    // banner placement.
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::comeForward() {
    if (!m_showsAtStart) return;  // the update copy works hidden
    // showNormal also undoes a minimised or maximised state before the window is raised and
    // activated.
    showNormal();
    raise();
    activateWindow();
}

void MainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first showing runs the start-up work; a window restored from minimised shows again
    // but does nothing more.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // After the window is on the screen: its frame is known, and the start-up tasks may take a while.
    QTimer::singleShot(0, this, [this] {
        resize(kOuterSize - (frameGeometry().size() - geometry().size()));
        run([this] { FormShow(m_ctx); });
    });
}

void MainForm::closeEvent(QCloseEvent* event) {
    // FormClose always runs before the base handler, which accepts the event, so the window closes
    // whatever the handler did.
    run([this] { FormClose(m_ctx); });
    QMainWindow::closeEvent(event);
}
