// The files that live in the data folder or come installed with the program.
#include "state/folders.h"

#include "base/files.h"

std::string libraryFolder(const AppFolders& folders) { return folders.dataFolder + "inifile/"; }

std::string templateFile(const AppFolders& folders) {
    const std::string own = libraryFolder(folders) + "model.htm";
    if (folders.installedDataFolder.empty() || files::exists(own)) return own;
    const std::string installed = folders.installedDataFolder + "model.htm";
    return files::exists(installed) ? installed : own;
}
