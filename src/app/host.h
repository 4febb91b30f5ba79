// What the engine may ask of the window: boxes, dialogs, the collection log, event pumping.
#pragma once

#include <optional>
#include <string>

struct FileDialogSpec {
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
    virtual std::optional<std::string> chooseOpenFile(const FileDialogSpec& spec) = 0;  // an existing file
    virtual std::optional<std::string> chooseSaveFile(const FileDialogSpec& spec) = 0;  // asks before overwriting
    virtual std::optional<std::string> chooseFolder(const std::string& gbkTitle) = 0;
};
