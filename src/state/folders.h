// The folders and files fixed at window creation, all GBK paths; folders end with "/".
#pragma once

#include <string>

struct AppFolders {
    std::string programPath;     // full path of the program file
    std::string appFolder;       // its folder
    std::string settingsFolder;  // $XDG_CONFIG_HOME/vaveva/
    std::string iniFile;         // settingsFolder + "vkwebdatapz.ini"
    std::string tempFolder;      // $TMPDIR/vuvivove/
    std::string handoffFile;     // appFolder + "vkwebsjlist"
    std::string windowClassName; // the one-instance key, or "vodirivor" for the update copy
};
