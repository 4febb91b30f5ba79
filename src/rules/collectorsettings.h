// CollectorSettings: every rule and option of the main window, one field per control.
// Texts are GBK bytes exactly as typed; the window binds each field to its control.
#pragma once

#include "app/bound.h"

#include <string>
#include <vector>

// A drop-down marker list: its items, the text being typed and the selected item (-1: none).
struct MarkerList {
    BoundList items;
    BoundText text;
    BoundInt selected{-1};
};

struct CollectorSettings {
    // Flags.
    BoundFlag CheckBox1{false};  // link page names are numbers
    BoundFlag CheckBox3{true};   // title as <title> (not shown)
    BoundFlag CheckBox4{true};   // the marker ends with ">"
    BoundFlag CheckBox5{true};   // reprocess only files without a marker head
    BoundFlag CheckBox6{true};   // remove <script
    BoundFlag CheckBox7{true};   // remove <iframe
    BoundFlag CheckBox8{false};  // remove hyperlinks <a
    BoundFlag CheckBox9{false};  // show the source address
    BoundFlag RadioButton3{true};   // smart rule
    BoundFlag RadioButton4{false};  // manual rule

    // Texts.
    BoundText Edit1, Edit2, Edit3;
    BoundText Edit4{"2"};
    BoundText Edit5, Edit8, Edit10, Edit11, Edit12, Edit13, Edit14, Edit15;
    BoundText Edit6{"0"}, Edit7;
    BoundText Edit9;
    BoundText Edit16{"_"};
    BoundText Edit17{"2"};
    BoundText Edit18, Edit19;
    BoundText Edit20{"div"};
    BoundText Edit21, Edit22, Edit23, Edit24, Edit25, Edit26, Edit27, Edit28, Edit29, Edit30, Edit31, Edit32;
    BoundText Edit33{"<h1"}, Edit34{"</h1>"}, Edit35, Edit36;
    BoundText Edit37{"<div"}, Edit38{"</div>"}, Edit39{"content"}, Edit40;
    BoundText Edit43, Edit44, Edit45, Edit46;  // at most 30 characters; never read or stored

    // Marker lists.
    MarkerList ComboBox1, ComboBox2, ComboBox3, ComboBox4;

    // Enabled states of the manual-rule boxes (Edit33..Edit40 and Edit16).
    BoundFlag manualBoxesEnabled{false};
    BoundFlag Edit16Enabled{true};
};
