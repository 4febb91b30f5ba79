// What the engine may ask of the window: boxes, dialogs, the collection log, event pumping.
#pragma once

#include "base/process.h"

#include <optional>
#include <string>

struct FileDialogOptions {
    std::string gbkTitle;     // "保存配置"
    std::string gbkFilter;    // Windows form: "配置文件(*.ini)|*.ini"
    std::string defaultExt;   // ".ini" or empty
    std::string presetPath;   // GBK path shown first
};

class Host {
public:
    virtual ~Host() = default;
    virtual void messageBox(const std::string& gbkText) = 0;      // caption "提示", OK only
    virtual bool askYesNo(const std::string& gbkText) = 0;        // caption "提示"; true for Yes
    virtual void log(const std::string& gbkLine) = 0;             // appends a line to the collection log
    virtual void processEvents() = 0;                             // keep the window alive in long loops
    virtual void openExternally(const std::string& target) = 0;   // a folder, file or address, through the desktop
    // Dialogs answer with a GBK path, or nothing when cancelled.
    virtual std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) = 0;  // an existing file
    virtual std::optional<std::string> chooseSaveFile(const FileDialogOptions& options) = 0;  // asks before overwriting
    // Opens in gbkStartFolder when it is a folder, else in the user's home folder.
    virtual std::optional<std::string> chooseFolder(const std::string& gbkTitle, const std::string& gbkStartFolder) = 0;

    // Starts a program file as a process of its own, with workFolder as its current
    // folder; false when it could not be started. Tests record instead.
    virtual bool startProgram(const std::string& gbkPath, const std::string& gbkWorkFolder) {
        return startDetachedProgram(gbkPath, gbkWorkFolder);
    }
    // Closes the main window as its close box would (the close handler runs), which ends
    // the program, also when the window was never shown. The window must provide it.
    virtual void closeMainWindow() {}
    // Puts the keyboard focus into the named control ("Edit41").
    virtual void focusControl(const std::string& /*controlName*/) {}
};
