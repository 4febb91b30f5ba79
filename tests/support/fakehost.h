// A Host for engine tests: records what the engine shows and logs, answers questions from presets.
#pragma once

#include "state/host.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct FakeHost : Host {
    std::vector<std::string> messages;   // message boxes, in order
    std::vector<std::string> questions;  // yes/no questions, in order
    std::vector<std::string> logLines;   // the collection log
    std::vector<std::string> opened;     // targets opened through the desktop
    std::vector<std::string> started;    // programs started, "path|work folder"
    bool startSucceeds = true;
    int closeRequests = 0;               // main window closes asked for
    std::vector<std::string> focused;    // controls given the keyboard focus
    int eventPumps = 0;

    // Answers used in order; when they run out, askYesNo says `defaultYes` and dialogs cancel.
    std::deque<bool> yesNoAnswers;
    bool defaultYes = false;
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    std::vector<std::string> folderStarts;  // where each folder dialog was asked to open

    void messageBox(const std::string& gbkText) override { messages.push_back(gbkText); }
    bool askYesNo(const std::string& gbkText) override {
        questions.push_back(gbkText);
        if (yesNoAnswers.empty()) return defaultYes;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    void log(const std::string& gbkLine) override { logLines.push_back(gbkLine); }
    void processEvents() override { ++eventPumps; }
    void openExternally(const std::string& target) override { opened.push_back(target); }
    bool startProgram(const std::string& path, const std::string& workFolder) override {
        started.push_back(path + "|" + workFolder);
        return startSucceeds;
    }
    void closeMainWindow() override { ++closeRequests; }
    void focusControl(const std::string& name) override { focused.push_back(name); }
    std::optional<std::string> chooseOpenFile(const FileDialogOptions&) override { return next(fileAnswers); }
    std::optional<std::string> chooseSaveFile(const FileDialogOptions&) override { return next(fileAnswers); }
    std::optional<std::string> chooseFolder(const std::string&, const std::string& startFolder) override {
        folderStarts.push_back(startFolder);
        return next(folderAnswers);
    }

private:
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A host that lets the test act while the engine pumps events, as a user would meanwhile.
struct PumpingHost : FakeHost {
    std::function<void()> onPump;
    void processEvents() override {
        FakeHost::processEvents();
        if (onPump) onPump();
    }
};
