// Saving and loading the collector settings, and the settings dialogs.
#include "rules/settingsfile.h"

#include "base/bytes.h"
#include "base/inifile.h"
#include "rules/settingsedits.h"
#include "state/appcontext.h"
#include "state/host.h"

#include <algorithm>
#include <climits>

namespace {

struct FlagKey {
    const char* key;
    BoundFlag CollectorSettings::*field;
    const char* readDefault;
};
const FlagKey kFlags[] = {
    {"checkbox1", &CollectorSettings::CheckBox1, "0"}, {"checkbox3", &CollectorSettings::CheckBox3, "1"},
    {"checkbox4", &CollectorSettings::CheckBox4, "1"}, {"checkbox5", &CollectorSettings::CheckBox5, "1"},
    {"checkbox6", &CollectorSettings::CheckBox6, "1"}, {"checkbox7", &CollectorSettings::CheckBox7, "1"},
    {"checkbox8", &CollectorSettings::CheckBox8, "1"}, {"checkbox9", &CollectorSettings::CheckBox9, "1"},
};

struct TextKey {
    const char* key;
    BoundText CollectorSettings::*field;
};
using S = CollectorSettings;
const TextKey kTexts[] = {
    {"Edit1", &S::Edit1},   {"Edit2", &S::Edit2},   {"savepath", &S::Edit3}, {"WEBTIME", &S::Edit4},
    {"Edit5", &S::Edit5},   {"Edit6", &S::Edit6},   {"Edit7", &S::Edit7},    {"Edit8", &S::Edit8},
    {"Edit9", &S::Edit9},   {"Edit10", &S::Edit10}, {"Edit11", &S::Edit11},  {"Edit12", &S::Edit12},
    {"Edit13", &S::Edit13}, {"Edit14", &S::Edit14}, {"Edit15", &S::Edit15},  {"Edit16", &S::Edit16},
    {"Edit17", &S::Edit17}, {"Edit18", &S::Edit18}, {"Edit19", &S::Edit19},  {"Edit20", &S::Edit20},
    {"Edit21", &S::Edit21}, {"Edit22", &S::Edit22}, {"Edit23", &S::Edit23},  {"Edit24", &S::Edit24},
    {"Edit25", &S::Edit25}, {"Edit26", &S::Edit26}, {"Edit27", &S::Edit27},  {"Edit28", &S::Edit28},
    {"Edit29", &S::Edit29}, {"Edit30", &S::Edit30}, {"Edit31", &S::Edit31},  {"Edit32", &S::Edit32},
    {"Edit33", &S::Edit33}, {"Edit34", &S::Edit34}, {"Edit35", &S::Edit35},  {"Edit36", &S::Edit36},
    {"Edit37", &S::Edit37}, {"Edit38", &S::Edit38}, {"Edit39", &S::Edit39},  {"Edit40", &S::Edit40},
};

struct ListKey {
    const char* prefix;  // item keys are prefix + index; the count key is prefix + "c"
    MarkerList CollectorSettings::*field;
};
const ListKey kLists[] = {
    {"combobox1", &S::ComboBox1}, {"combobox2", &S::ComboBox2},
    {"combobox3", &S::ComboBox3}, {"combobox4", &S::ComboBox4},
};

// The settings of section [CHENGYUE], each a whole number within its bounds (a flag is one
// from 0 to 1). A new setting is one more row.
struct OwnNumberKey {
    const char* key;
    BoundInt CollectorSettings::*field;
    int lowest, highest;
};
const OwnNumberKey kOwnNumbers[] = {
    {"concurrency", &S::concurrency, kMinConcurrency, kMaxConcurrency},
};

// Which rule cuts the articles, the smart (0) or the manual one (1): a saved file carries
// the rules as they are used, so a run from it (chengyue-collect) cuts as the window did.
const char* const kManualRuleKey = "manualrule";

// A count this large can only come from a damaged file; reading it whole would exhaust memory.
constexpr long long kMaxListItems = 10000;

const std::string& settingsFilter() {
    static const std::string filter = bytes::gbk(u8"配置文件(*.ini)|*.ini");
    return filter;
}

}  // namespace

bool writeSettingsFile(const CollectorSettings& s, const std::string& path) {
    auto ini = IniFile::loadForWrite(path);
    if (!ini) return false;
    for (const auto& f : kFlags) ini->write(kSettingsSection, f.key, (s.*f.field).get() ? "1" : "0");
    for (const auto& t : kTexts) ini->write(kSettingsSection, t.key, (s.*t.field).get());
    for (const auto& l : kLists)
        ini->write(kSettingsSection, std::string(l.prefix) + "c", std::to_string((s.*l.field).items->size()));
    for (const auto& l : kLists) {
        const auto& items = (s.*l.field).items.get();
        for (size_t i = 0; i < items.size(); ++i)
            ini->write(kSettingsSection, l.prefix + std::to_string(i), items[i]);
    }
    for (const auto& n : kOwnNumbers) ini->write(kOwnSettingsSection, n.key, std::to_string((s.*n.field).get()));
    ini->write(kOwnSettingsSection, kManualRuleKey, s.RadioButton4.get() ? "1" : "0");
    return ini->save(path);
}

void saveset(const CollectorSettings& s, const std::string& path) { writeSettingsFile(s, path); }

void getpz(CollectorSettings& s, Host& host, const std::string& path) {
    const IniFile ini = IniFile::load(path);
    // A missing or unreadable value keeps the setting; one out of bounds is taken to the nearest bound.
    for (const auto& n : kOwnNumbers) {
        long long value = 0;
        if (bytes::parseInt(ini.read(kOwnSettingsSection, n.key, ""), value))
            s.*n.field = int(std::clamp<long long>(value, n.lowest, n.highest));
    }
    for (const auto& f : kFlags) s.*f.field = ini.read(kSettingsSection, f.key, f.readDefault) != "0";
    for (const auto& t : kTexts) s.*t.field = ini.read(kSettingsSection, t.key, (s.*t.field).get());
    for (const auto& l : kLists) markerClear(s.*l.field);
    for (const auto& l : kLists) {
        const std::string countText = ini.read(kSettingsSection, std::string(l.prefix) + "c", "0");
        long long count = 0;
        if (!bytes::parseInt(countText, count) || count < INT_MIN || count > INT_MAX) {
            host.messageBox("'" + countText + "' is not a valid integer value");
            return;
        }
        std::vector<std::string> items;
        for (long long i = 0; i < std::min(count, kMaxListItems); ++i)
            items.push_back(ini.read(kSettingsSection, l.prefix + std::to_string(i), ""));
        (s.*l.field).items = std::move(items);
    }
}

void getRuleMode(CollectorSettings& s, const std::string& path) {
    const std::string manual = readinifile(path, kOwnSettingsSection, kManualRuleKey, "");
    if (manual == "0") RadioButton3Click(s);
    if (manual == "1") RadioButton4Click(s);
}

void Button5Click(AppContext& ctx) {
    const std::string& iniFile = ctx.folders.iniFile;
    const FileDialogOptions options{bytes::gbk(u8"保存配置"), settingsFilter(), ".ini",
                              readinifile(iniFile, "SOFTini", "pzfile", "")};
    const auto path = ctx.host->chooseSaveFile(options);
    if (!path) return;
    writeinifile(iniFile, "SOFTini", "pzfile", *path);
    // The user asked for this file, so a failure is told rather than ignored.
    if (!writeSettingsFile(ctx.settings, *path)) ctx.host->messageBox(bytes::gbk(u8"无法写入文件：") + *path);
}

void Button6Click(AppContext& ctx) {
    const std::string& iniFile = ctx.folders.iniFile;
    const FileDialogOptions options{bytes::gbk(u8"取配置"), settingsFilter(), "",
                              readinifile(iniFile, "SOFTini", "readpzfile", "")};
    const auto path = ctx.host->chooseOpenFile(options);
    if (!path) return;
    writeinifile(iniFile, "SOFTini", "readpzfile", *path);
    getpz(ctx.settings, *ctx.host, *path);
    getRuleMode(ctx.settings, *path);
}
