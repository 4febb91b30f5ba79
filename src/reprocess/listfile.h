// The list file of the reprocessing tab: choosing it, finding the files it names, and the frame of a pass over them.
#pragma once

#include <functional>
#include <string>

struct AppContext;

// "浏览": picks the list file (remembered under "clfile") and puts it into Edit9.
void Button16Click(AppContext& ctx);

// The file a line of the list names. A line with no file behind it is looked for beside the list
// instead, under its own file name (the text after its last "\", ":" or "/"), so lists written on
// another computer still work. Empty when neither is a file.
std::string resolveListedFile(const std::string& listFolder, const std::string& line);

// Runs `perFile` on every file the list of Edit9 names, in list order, then shows "处理成功".
// Does nothing when the list file does not exist. A file that cannot be read or written (an
// exception from `perFile`) ends the pass there with a message naming it; earlier files stay changed.
void runListedFilePass(AppContext& ctx, const std::function<void(const std::string& path)>& perFile);

// "处理成功", the message every pass of the tab ends with.
const std::string& passDoneText();
