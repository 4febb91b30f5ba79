// Binds a field of the engine's records to a window control both ways: the field's
// observer updates the control, the control's change signal writes the field.
#pragma once

#include "base/bound.h"
#include "state/windowstate.h"
#include "state/collectorsettings.h"

#include <initializer_list>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTimer;
class QWidget;

// Each call shows the field's value at once. Fields must outlive the controls' signals.
void bindText(BoundText& field, QLineEdit* edit);
void bindText(BoundText& field, QLabel* label);                 // shown only
void bindText(BoundText& field, QPlainTextEdit* box);           // line-list text, lines ended by CR LF
void bindFlag(BoundFlag& field, QAbstractButton* box);          // check box or radio button
void bindNumber(BoundInt& field, QSpinBox* box);                 // within the box's bounds
void bindEnabled(BoundFlag& field, std::initializer_list<QWidget*> controls);
void bindVisible(BoundFlag& field, QWidget* panel);             // shown panels come to the front
void bindList(MarkerList& list, QComboBox* box);
void bindItems(BoundList& items, QListWidget* box);             // shown only
void bindPage(BoundInt& index, QTabWidget* pages);
void bindTimer(TimerState& state, QTimer* timer);
