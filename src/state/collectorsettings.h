// CollectorSettings: every rule and option of the main window, one field per control.
// Texts are GBK bytes exactly as typed; the window binds each field to its control.
#pragma once

#include "base/bound.h"

#include <string>
#include <vector>

// The section of the settings file that holds the record.
inline constexpr const char* kSettingsSection = "ZEVIREZ";
// The section of the same file for the settings this program added; [ZEVIREZ] stays as it was.
inline constexpr const char* kOwnSettingsSection = "CHENGYUE";
// "并发数": pages the HTTP run fetches at once.
inline constexpr int kMinConcurrency = 1, kMaxConcurrency = 32, kDefaultConcurrency = 8;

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
    BoundText Edit1;             // the list page's address, where the harvest starts
    BoundText Edit2;             // text a collected article page must contain to be written
    BoundText Edit3;             // the output folder (key "savepath")
    BoundText Edit4{"2"};        // seconds between pages of the browser retry pass (key "WEBTIME")
    BoundText Edit5, Edit8;      // replace pass, first pair: text to find, replacement
    BoundText Edit6{"0"};        // numeric page names: lowest number harvested
    BoundText Edit7;             // numeric page names: highest number harvested
    BoundText Edit9;             // the list file the reprocessing passes work on
    BoundText Edit10, Edit11;    // replace pass, second pair: text to find, replacement
    BoundText Edit12, Edit13;    // replace pass, third pair: text to find, replacement
    BoundText Edit14, Edit15;    // replace pass, fourth pair: text to find, replacement
    BoundText Edit16{"_"};       // next-page link marker
    BoundText Edit17{"2"};       // number of the first next page in the retry pass (not shown)
    BoundText Edit18;            // a harvested link must contain this text
    BoundText Edit19;            // a harvested link must not contain this text
    BoundText Edit20{"div"};     // marker tag name that closes page code 1 (hidden group)
    BoundText Edit21, Edit22;    // delete pass, first rule: start marker, end marker
    BoundText Edit23, Edit24;    // delete pass, first rule: block contains, block does not contain
    BoundText Edit25, Edit26;    // delete pass, second rule: start marker, end marker
    BoundText Edit27, Edit28;    // delete pass, second rule: block contains, block does not contain
    BoundText Edit29, Edit30;    // delete pass, third rule: start marker, end marker
    BoundText Edit31, Edit32;    // delete pass, third rule: block contains, block does not contain
    BoundText Edit33{"<h1"};     // manual rule: title start code
    BoundText Edit34{"</h1>"};   // manual rule: title end code
    BoundText Edit35;            // manual rule: the title's opening tag contains
    BoundText Edit36;            // manual rule: the title's opening tag does not contain
    BoundText Edit37{"<div"};    // manual rule: body start code
    BoundText Edit38{"</div>"};  // manual rule: body end code
    BoundText Edit39{"content"}; // manual rule: the body's opening tag contains
    BoundText Edit40;            // manual rule: the body's opening tag does not contain
    BoundText Edit43, Edit44;    // title content contains / does not contain: at most 30 characters, never read or stored
    BoundText Edit45, Edit46;    // body content contains / does not contain: at most 30 characters, never read or stored

    // Whole numbers.
    BoundInt concurrency{kDefaultConcurrency};  // "并发数" (key "concurrency" of [CHENGYUE]); 1 fetches page after page

    // Marker lists.
    MarkerList ComboBox1, ComboBox2;  // page start codes, page end codes (hidden group)
    MarkerList ComboBox3, ComboBox4;  // title start codes, title end codes of the title pass

    // Enabled states of the manual-rule boxes (Edit33..Edit40 and Edit16).
    BoundFlag manualBoxesEnabled{false};
    BoundFlag Edit16Enabled{true};
};
