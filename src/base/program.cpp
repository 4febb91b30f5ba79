// The answers to --help and --version and the installed data folder.
#include "base/program.h"

#include "base/files.h"
#include "base/version.h"

#include <cstdio>
#include <string_view>

namespace program {

bool answersHelpOrVersion(int argc, char** argv, const std::string& name, const std::string& usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage.c_str(), stdout);
        } else if (arg == "--version") {
            std::printf("%s %s\n", name.c_str(), kVersion);
        } else {
            continue;
        }
        std::fflush(stdout);
        return true;
    }
    return false;
}

std::string installedDataFolder(const std::string& programFolder) {
    std::string folder = programFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return {};  // the root has no parent to hold share/
    const std::string shared = files::folderOf(folder) + "share/chengyue/";
    return files::isDir(shared) ? shared : std::string();
}

}  // namespace program
