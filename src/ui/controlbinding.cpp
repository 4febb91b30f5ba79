// Field <-> control bindings of the main window.
#include "controlbinding.h"

#include "gbktext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

// Observers block the control's signals while they set it: the field already holds the
// value, and converting it back could change bytes that are not valid GBK.

void bindText(BoundText& field, QLineEdit* edit) {
    // The QPointer turns the observer into a no-op once the line edit is destroyed, while the
    // field may still change and call it.
    auto show = [edit = QPointer(edit)](const std::string& text) {
        if (!edit) return;
        const QSignalBlocker quiet(edit);
        edit->setText(fromGbk(text));
    };
    // The control first shows the field's current value, and from then on each change of the
    // field.
    show(field);
    field.observe(show);
    // The lambda holds the field by reference, so the field must outlive the edit. The edit as
    // context object disconnects the lambda when the edit is destroyed.
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [&field](const QString& text) { field.setFromControl(toGbk(text)); });
}

void bindText(BoundText& field, QLabel* label) {
    // Labels only show the field; nothing flows back from them.
    auto show = [label = QPointer(label)](const std::string& text) {
        if (label) label->setText(fromGbk(text));
    };
    show(field);
    field.observe(show);
}

namespace {

QString plainTextOf(const std::string& gbkText) {
    QString shown = fromGbk(gbkText);
    // "\r\n" is replaced before lone "\r". Otherwise each "\r\n" would become two line breaks.
    // "a\r\nb\rc" shows as three lines: a, b, c.
    return shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

}  // namespace

void bindText(BoundText& field, QPlainTextEdit* box) {
    auto show = [box = QPointer(box)](const std::string& text) {
        if (!box) return;
        const QSignalBlocker quiet(box);
        box->setPlainText(plainTextOf(text));
    };
    show(field);
    field.observe(show);
    // A list growing line by line (a harvest of thousands of links) gets only the new
    // lines, never the whole text again.
    field.observeAppend([box = QPointer(box)](const std::string& tail) {
        if (!box) return;
        const QSignalBlocker quiet(box);
        QTextCursor end(box->document());
        end.movePosition(QTextCursor::End);
        end.insertText(plainTextOf(tail));
    });
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [&field, box] {
        // Every line break returns to the field as "\r\n". A field holding "a\rb" therefore
        // becomes "a\r\nb" only after the user edits the box, because updates coming from the
        // field are blocked.
        field.setFromControl(toGbk(box->toPlainText().replace(u'\n', QStringLiteral("\r\n"))));
    });
}

void bindFlag(BoundFlag& field, QAbstractButton* box) {
    auto show = [box = QPointer(box)](bool on) {
        if (!box) return;
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    };
    show(field);
    field.observe(show);
    // `toggled` fires for both user clicks and programmatic changes. The observer's signal blocker
    // keeps field updates from echoing back.
    QObject::connect(box, &QAbstractButton::toggled, box, [&field](bool on) { field.setFromControl(on); });
}

void bindNumber(BoundInt& field, QSpinBox* box) {
    auto show = [box = QPointer(box)](int value) {
        if (!box) return;
        const QSignalBlocker quiet(box);
        box->setValue(value);
    };
    show(field);
    field.observe(show);
    QObject::connect(box, &QSpinBox::valueChanged, box, [&field](int value) { field.setFromControl(value); });
}

void bindEnabled(BoundFlag& field, std::initializer_list<QWidget*> controls) {
    // One flag drives several controls. Each control is held by QPointer, so destroyed ones are
    // skipped.
    std::vector<QPointer<QWidget>> targets(controls.begin(), controls.end());
    auto show = [targets](bool on) {
        for (const auto& control : targets)
            if (control) control->setEnabled(on);
    };
    show(field);
    field.observe(show);
}

void bindVisible(BoundFlag& field, QWidget* panel) {
    auto show = [panel = QPointer(panel)](bool visible) {
        if (!panel) return;
        panel->setVisible(visible);
        // Raising brings a panel that is being shown above its overlapping siblings.
        if (visible) panel->raise();
    };
    show(field);
    field.observe(show);
}

void bindList(MarkerList& list, QComboBox* box) {
    // The items, the selection and the typed text are one control: show them together.
    auto show = [&list, box = QPointer(box)] {
        if (!box) return;
        const QSignalBlocker quiet(box);
        box->clear();
        for (const std::string& item : list.items.get()) box->addItem(fromGbk(item));
        box->setCurrentIndex(list.selected);
        box->setEditText(fromGbk(list.text));
    };
    show();
    list.items.observe([show](const auto&) { show(); });
    list.selected.observe([show](int) { show(); });
    // A change of the typed text alone only sets the edit text, keeping the items and the
    // selection.
    list.text.observe([box = QPointer(box)](const std::string& text) {
        if (!box) return;
        const QSignalBlocker quiet(box);
        box->setEditText(fromGbk(text));
    });
    QObject::connect(box, &QComboBox::editTextChanged, box,
                     [&list](const QString& text) { list.text.setFromControl(toGbk(text)); });
    // This fires when the user picks an item. While the combo box is being rebuilt its signals are
    // blocked, so clearing it does not write -1 into the field.
    QObject::connect(box, &QComboBox::currentIndexChanged, box,
                     [&list](int index) { list.selected.setFromControl(index); });
}

void bindItems(BoundList& items, QListWidget* box) {
    // The list box only shows the lines and is rebuilt on each change of the list.
    auto show = [box = QPointer(box)](const std::vector<std::string>& lines) {
        if (!box) return;
        const QSignalBlocker quiet(box);
        box->clear();
        for (const std::string& line : lines) box->addItem(fromGbk(line));
    };
    show(items);
    items.observe(show);
}

void bindPage(BoundInt& index, QTabWidget* pages) {
    auto show = [pages = QPointer(pages)](int page) {
        if (!pages) return;
        const QSignalBlocker quiet(pages);
        pages->setCurrentIndex(page);
    };
    show(index);
    index.observe(show);
    // Switching tabs writes the new index back, so `currentTab` follows the user.
    QObject::connect(pages, &QTabWidget::currentChanged, pages, [&index](int page) { index.setFromControl(page); });
}

void bindTimer(TimerState& state, QTimer* timer) {
    auto enable = [timer = QPointer(timer)](bool on) {
        if (!timer) return;
        if (on)
            timer->start();  // restarts the interval, as re-enabling a timer does
        else
            timer->stop();
    };
    auto setInterval = [timer = QPointer(timer)](int ms) {
        if (timer) timer->setInterval(ms);
    };
    // The interval is applied before the enabled state, so a timer that starts enabled runs with
    // the field's interval and not the QTimer's own.
    setInterval(state.interval);
    enable(state.enabled);
    state.interval.observe(setInterval);
    state.enabled.observe(enable);
}
