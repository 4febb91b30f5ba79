// Start-up services of the program entry and the window's life cycle.
#include "app/startup.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "base/program.h"
#include "base/version.h"
#include "online/softwareupdate.h"
#include "state/appcontext.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// For a text of 64 bytes or more, keeps only the last 63; a 70-byte text keeps bytes 7 to 69.
// Shorter text comes back unchanged. Lengths are counted in bytes, not characters.
std::string lastCharacters(const std::string& text) {
    return text.size() >= 64 ? text.substr(text.size() - 63) : text;
}

// An environment variable as a GBK path without trailing "/", empty when unset.
std::string envFolder(const char* name) {
    // An unset variable gives a null pointer and so an empty folder. A lone "/" survives the
    // trimming below, because trimming stops at one byte.
    const char* v = std::getenv(name);
    std::string folder = v ? files::fromFsName(v) : std::string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// An XDG base folder: the variable when it holds an absolute path, else `underHome` in the
// home folder.
std::string xdgHome(const char* variable, const char* underHome) {
    // A relative value counts as unset, so the home default is used instead.
    std::string xdg = envFolder(variable);
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    std::string home = envFolder("HOME");
    // An unset or empty HOME falls back to the user's entry in the password database.
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = files::fromFsName(pw->pw_dir);
    // Without a home the folder hangs off the root, as it does when Windows cannot name it.
    return home.empty() ? std::string() : home + underHome;
}

}  // namespace

// /proc/self/exe gives the program file with its links resolved. The argv0 fallback is made
// absolute against the current folder and normalized, but its links stay. Empty when neither
// source works.
std::string runningProgramPath(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return files::fromFsName(self.string());
    if (!argv0 || !*argv0) return std::string();
    return files::fromFsName(fs::absolute(fs::path(argv0), ec).lexically_normal().string());
}

std::string commandLineOf(int argc, char** argv) {
    // argc of 0 passes a null argv0, which gives empty quotes when /proc is unavailable.
    std::string line = "\"" + runningProgramPath(argc > 0 ? argv[0] : nullptr) + "\"";
    for (int i = 1; i < argc; ++i) line += " " + files::fromFsName(argv[i]);
    return line;
}

// The second trim is needed because the cut can leave a blank at the front, as in "a b" cut just
// after "a".
std::string instanceKey(const std::string& commandLine) {
    return bytes::trim(lastCharacters(bytes::lowerAscii(bytes::trim(commandLine))));
}

std::string windowClassName(const std::string& commandLine, const std::string& programPath) {
    // Every update copy registers the same fixed name, whatever its command line.
    if (programPath.find(kUpdateCopyTag) != std::string::npos) return kUpdateCopyTag;
    // Lower-cases by the locale, not ASCII only, and is not trimmed after the cut, so for some
    // command lines this name and instanceKey differ.
    return lastCharacters(bytes::lowerLocale(bytes::trim(commandLine)));
}

// An empty path counts as not writable.
bool folderIsWritable(const std::string& gbkFolder) {
    return !gbkFolder.empty() && ::access(files::fsName(gbkFolder).c_str(), W_OK) == 0;
}

AppFolders makeFolders(const std::string& programPath, const FolderWritable& writable) {
    AppFolders f;
    f.programPath = programPath;
    f.appFolder = files::folderOf(programPath);
    f.installedDataFolder = program::installedDataFolder(f.appFolder);
    // An installed data folder sends the data to the XDG location even when the program folder is
    // writable.
    const bool besideProgram = f.installedDataFolder.empty() && writable(f.appFolder);
    f.dataFolder = besideProgram ? f.appFolder : xdgHome("XDG_DATA_HOME", "/.local/share") + "/chengyue/";
    std::string tmp = envFolder("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    // TMPDIR "/" gives "/vuvivove/" rather than "//vuvivove/".
    f.tempFolder = (tmp == "/" ? std::string() : tmp) + "/vuvivove/";
    f.settingsFolder = xdgHome("XDG_CONFIG_HOME", "/.config") + "/vaveva/";
    f.iniFile = f.settingsFolder + "vkwebdatapz.ini";
    f.handoffFile = f.appFolder + "vkwebsjlist";
    // The program starts and works without them; writes there then fail quietly.
    files::makeDirs(f.tempFolder);
    files::makeDirs(f.settingsFolder);
    // The results of makeDirs go unchecked, so a folder may still be missing afterwards.
    files::makeDirs(libraryFolder(f));
    return f;
}

std::string getosversion(const OsVersionRecord& r) {
    std::string name = "Unknown Windows Version";
    // Win32s is named without looking at any version number.
    if (r.platform == 0) return "Microsoft Win32s";
    if (r.platform == 1) {
        // The 9x releases mark their variant in the second service-pack character: "C" means OSR2
        // for 4.0 and "A" means SE for 4.10.
        const char sp2 = r.servicePack.size() >= 2 ? r.servicePack[1] : '\0';
        if (r.major == 4 && r.minor == 0) return sp2 == 'C' ? "Microsoft Windows 95 OSR2" : "Microsoft Windows 95";
        if (r.major == 4 && r.minor == 10) return sp2 == 'A' ? "Microsoft Windows 98 SE" : "Microsoft Windows 98";
        if (r.major == 4 && r.minor == 90) return "Microsoft Windows Me";
        return name;
    }
    if (r.platform != 2) return name;

    // Versions above 6.1 keep "Unknown Windows Version", yet still get the edition and build
    // appended.
    if (r.major <= 4) name = "Microsoft Windows NT";
    else if (r.major == 5 && r.minor == 0) name = "Microsoft Windows 2000";
    else if (r.major == 5 && r.minor == 1) name = "Microsoft Windows XP";
    else if (r.major == 5 && r.minor == 2) name = "Microsoft Windows 2003";
    else if (r.major == 6 && r.minor == 0) name = "Microsoft Windows Vista";
    else if (r.major == 6 && r.minor == 1) name = "Microsoft Win7";

    if (r.extended) {
        // Product types other than 1 and 3 add no edition word.
        if (r.productType == 1) name += (r.suiteMask & 0x200) ? " Personal" : " Professional";
        else if (r.productType == 3)
            name += (r.suiteMask & 0x80) ? " DataCenter Server" : (r.suiteMask & 0x2) ? " Advanced Server" : " Server";
    } else {
        // Comparison is case-blind and ignores surrounding blanks, so " winnt" gives "
        // Workstation".
        const std::string type = bytes::upperAscii(bytes::trim(r.registryProductType));
        if (type == "WINNT") name += " Workstation";
        else if (type == "SERVERNT") name += " Server";
    }

    // Only the low 16 bits of the build number are shown; 0x0A280105 becomes 261.
    const int build = r.build & 0xFFFF;
    // The 64 spare bytes cover the fixed words and three numbers, so snprintf never cuts the text.
    std::vector<char> out(name.size() + r.servicePack.size() + 64);
    if (r.major <= 4)
        std::snprintf(out.data(), out.size(), "%s Version %d.%d %s(Build %d)", name.c_str(), r.major, r.minor,
                      r.servicePack.c_str(), build);
    else
        std::snprintf(out.data(), out.size(), "%s %s(Build %d)", name.c_str(), r.servicePack.c_str(), build);
    return out.data();
}

std::string describeRunningSystem() {
    std::string distribution;
    // Without the file, only the kernel describes the system. When several PRETTY_NAME lines
    // appear, the last one wins. Quotes are stripped only when they close both ends.
    if (auto release = files::read("/etc/os-release")) {
        for (const auto& line : bytes::splitLines(*release)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            distribution = bytes::trim(line.substr(12));
            if (distribution.size() >= 2 && distribution.front() == '"' && distribution.back() == '"')
                distribution = distribution.substr(1, distribution.size() - 2);
        }
    }
    std::string kernel;
    utsname u{};
    if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    // With neither a distribution nor a kernel, the description is just "Linux".
    if (distribution.empty()) return kernel.empty() ? "Linux" : kernel;
    // Only the distribution name is converted to GBK; the uname fields are used as they are.
    return bytes::utf8ToGbk(distribution) + (kernel.empty() ? "" : ", " + kernel);
}

void writeRegistryRecord(const AppContext& ctx) {
    const std::string path = ctx.folders.settingsFolder + "zorezadudi.ini";
    const std::string section = "Software\\vaveva\\zorezadudi";
    // When the file cannot be loaded for writing, nothing is written.
    auto record = IniFile::loadForWrite(path);
    if (!record) return;
    record->write(section, "vkversion", kVersion);
    record->write(section, "vksoftpath", ctx.folders.appFolder);
    record->write(section, "zorezadudi", ctx.folders.programPath);
    record->save(path);  // a record that cannot be written is left alone; the start goes on
}
