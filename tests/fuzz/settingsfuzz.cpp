// libFuzzer target: the settings file reader and writer on arbitrary files. The indexed profile
// file reads and writes as the plain line-by-line restatement does, and settings loaded from
// any file save and load back unchanged.
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "rules/settingsfile.h"

#include "fuzzinput.h"
#include "inireference.h"
#include "quiethost.h"
#include "scratchfolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The value as the writer puts it into the file: line breaks as blanks, quoted when reading would change it.
std::string fileValue(std::string value) {
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    if (value.empty()) return value;
    const bool blankAtEnd = (unsigned char)value.front() <= 32 || (unsigned char)value.back() <= 32;
    const bool quote = value.front() == '"' || value.front() == '\'';
    const bool quoted = value.size() >= 2 && quote && value.back() == value.front();
    return (blankAtEnd || quoted) ? '"' + value + '"' : value;
}

bool sameSettings(const CollectorSettings& a, const CollectorSettings& b) {
    const MarkerList CollectorSettings::*lists[] = {&CollectorSettings::ComboBox1, &CollectorSettings::ComboBox2,
                                                    &CollectorSettings::ComboBox3, &CollectorSettings::ComboBox4};
    for (auto list : lists)
        if ((a.*list).items.get() != (b.*list).items.get()) return false;
    return a.Edit1.get() == b.Edit1.get() && a.Edit3.get() == b.Edit3.get() && a.Edit16.get() == b.Edit16.get() &&
           a.Edit40.get() == b.Edit40.get() && a.CheckBox1.get() == b.CheckBox1.get() &&
           a.CheckBox9.get() == b.CheckBox9.get();
}

}  // namespace

// Input: a byte of flags, then the file, a section, a key and a value separated by 0x01 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    static const ScratchFolder dir;
    const auto f = fuzzinput::fields(data, size, 4);
    const std::string &text = f[0], &section = f[1], &key = f[2], &value = f[3];
    const std::string path = dir.path() + "pz.ini";
    files::writeWholeUnsynced(path, text);

    IniFile ini = IniFile::load(path);
    std::vector<std::string> lines = bytes::splitLines(text);
    if (ini.value(section, key) != inireference::value(lines, section, key)) std::abort();
    ini.write(section, key, value);
    inireference::write(lines, section, key, bytes::trim(key) + "=" + fileValue(value));
    if (ini.text() != bytes::joinLines(lines)) std::abort();
    if (ini.value(section, key) != inireference::value(lines, section, key)) std::abort();

    QuietHost host;
    CollectorSettings loaded;
    getpz(loaded, host, path);
    if (!host.lastMessage.empty()) return 0;  // a count that is no number stops the load half way
    const std::string saved = dir.path() + "saved.ini";
    files::remove(saved);
    if (!writeSettingsFile(loaded, saved)) std::abort();
    CollectorSettings again;
    getpz(again, host, saved);
    if (!sameSettings(loaded, again)) std::abort();
    return 0;
}
