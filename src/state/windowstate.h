// The controls of the main window that are not settings but that the engine
// reads or writes: lists, labels, panels, the stop box, the timers.
#pragma once

#include "base/bound.h"

#include <string>
#include <vector>

struct TimerState {
    BoundFlag enabled{false};
    BoundInt interval{1000};  // milliseconds
};

struct WindowState {
    BoundText RichEdit1;  // link list, GBK text, one address per line
    BoundText RichEdit3;  // retry list (hidden)
    BoundText Label9, Label12;
    BoundText Panel1Caption;         // the folder and settings panel's caption
    BoundFlag Panel3Visible{false};  // progress panel
    BoundFlag CheckBox2{false};      // stop box "停止处理"
    BoundFlag Button40Enabled{true}; // "开始采集"; off while a run is active
    BoundFlag Panel4Visible{false};  // upgrade panel
    BoundText Label40, Label41;      // upgrade progress; empty until a transfer sets them
    BoundFlag Panel5Visible{true};   // e-mail prompt
    BoundText Edit41;                // e-mail
    BoundFlag Panel8Visible{false};  // popular sites
    BoundList ListBox1;
    BoundInt ListBox1Index{-1};      // the selected popular site, -1 when none
    BoundFlag Button28Visible{false};
    BoundFlag Panel7Wide{false};     // banner shown over the title
    BoundText statusText;            // status bar panel 1
    BoundInt currentTab{0};
    // All start disabled; Timer1's interval is set by the run.
    TimerState Timer1, Timer2{false, 2000}, Timer3{false, 3000}, Timer4, Timer5, Timer6{false, 2000};
    // How long the retry pass waits for a page to complete before it counts it as failed.
    TimerState retryPageTimer{false, 60'000};
};
