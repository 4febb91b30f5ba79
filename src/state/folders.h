// The folders and files fixed at window creation, all GBK paths; folders end with "/".
#pragma once

#include <string>

struct AppFolders {
    std::string programPath;     // full path of the program file
    std::string appFolder;       // its folder
    // Where the program writes at run time: the library files of "inifile/", the rule
    // databases, the default output folder. The program folder itself when the program may
    // write there and is not installed (a build tree, a copied program folder); otherwise
    // $XDG_DATA_HOME/chengyue/, since an installed program cannot write beside itself.
    std::string dataFolder;
    // The data installed with the program, "<prefix>/share/chengyue/"; empty when the
    // program is not installed.
    std::string installedDataFolder;
    std::string settingsFolder;  // $XDG_CONFIG_HOME/vaveva/
    std::string iniFile;         // settingsFolder + "vkwebdatapz.ini"
    std::string tempFolder;      // $TMPDIR/vuvivove/
    std::string handoffFile;     // appFolder + "vkwebsjlist"
    std::string windowClassName; // the one-instance key, or "vodirivor" for the update copy
};

// The folder of the library files: dataFolder + "inifile/".
std::string libraryFolder(const AppFolders& folders);

// The article template: "inifile/model.htm" of the data folder when it is there (a user's
// own template), else the installed one. When neither exists, the data folder's, so that
// the failure to read it names the place a template belongs.
std::string templateFile(const AppFolders& folders);
