// Start-up services: the command line and the one-instance key, the application folders,
// the system description, the registry record.
#pragma once

#include "state/folders.h"

#include <functional>
#include <string>

struct AppContext;

// Full GBK path of the running program file.
std::string runningProgramPath(const char* argv0);
// What Windows would report as the command line: the program's absolute path in double
// quotes, then each argument after one blank. GBK.
std::string commandLineOf(int argc, char** argv);
// The one-instance key: trimmed, A-Z lower-cased, the last 63 characters when 64 or
// longer, trimmed again. Empty means no instance check.
std::string instanceKey(const std::string& commandLine);
// The name the main window registers under: the command line trimmed, lower-cased by the
// locale's rules, cut to its last 63 characters; "vodirivor" for the update copy.
std::string windowClassName(const std::string& commandLine, const std::string& programPath);

// Whether the program may write into a folder (GBK path). The system's answer by default;
// tests pass their own, since root may write anywhere.
using FolderWritable = std::function<bool(const std::string& gbkFolder)>;
bool folderIsWritable(const std::string& gbkFolder);

// Fixes the folders from the program path and the environment and creates the settings,
// temporary work and library folders (a failure to create them is ignored). The data
// folder is the program folder when `writable` says so of it and no installed data lies
// beside it, else $XDG_DATA_HOME/chengyue/ (default ~/.local/share/chengyue/).
AppFolders makeFolders(const std::string& programPath, const FolderWritable& writable = folderIsWritable);

// The version record of a Windows system, as the version queries fill it.
struct OsVersionRecord {
    bool extended = true;   // the extended record was obtained (else only the basic one)
    int platform = 2;       // 0 Win32s, 1 Windows 9x, 2 NT
    int major = 0, minor = 0, build = 0;
    std::string servicePack;
    int productType = 0;    // extended record: 1 workstation, 3 server
    unsigned suiteMask = 0; // extended record
    std::string registryProductType;  // basic record: the "ProductType" value of ProductOptions
};
// The operating-system description of a Windows version record.
std::string getosversion(const OsVersionRecord& record);
// A plain description of the running Linux system ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64").
std::string describeRunningSystem();

// Writes "vkversion", "vksoftpath" and "zorezadudi" to "zorezadudi.ini" in the settings
// folder; a failure is ignored.
void writeRegistryRecord(const AppContext& ctx);
