// Where the collection run stands, for its handlers and the window's start button.
#pragma once

enum class RunStage {
    Idle,
    Fetching,  // the HTTP run, inside "开始采集"
    Retrying,  // the retry pass in the collection browser, driven by its events and Timer1
};
