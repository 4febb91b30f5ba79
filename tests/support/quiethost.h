// A Host for the benchmark programs: it shows nothing and answers every question with no.
#pragma once

#include "state/host.h"

#include <optional>
#include <string>

struct QuietHost : Host {
    std::string lastMessage;
    void messageBox(const std::string& text) override { lastMessage = text; }
    bool askYesNo(const std::string&) override { return false; }
    void log(const std::string&) override {}
    void processEvents() override {}
    void openExternally(const std::string&) override {}
    std::optional<std::string> chooseOpenFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};
