// chengyue-rules: prints a rule library file as a table, builds one from a table, and
// creates empty rule databases.
//
// The table is UTF-8 text, one rule per line, tab-separated, in record field order,
// with a first line naming the columns (see rules/ruletable.h).
#include "base/bytes.h"
#include "base/files.h"
#include "base/program.h"
#include "rules/libraryfile.h"
#include "rules/ruledatabase.h"
#include "rules/ruletable.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Dispatches on the first argument and the argument count to print a library file as a table,
// build a library file and its record file from a table, or create an empty rule database. Each
// path is given in the file system's naming and is converted with fromFsName before use. Counts
// and status messages go to stderr, so stdout carries only the table. Any exception from these
// calls is caught in main, converted from GBK and reported with exit 1; any other argument shape
// prints the usage and exits 2.
int printLibrary(const std::string& libraryPath) {
    const auto rules = libraryfile::readLibraryRules(files::fromFsName(libraryPath));
    std::cout << ruleTableText(rules);
    std::cerr << rules.size() << " rules\n";
    return 0;
}

// recordPath is taken by value so that an empty one can be replaced by the default below.
int buildLibrary(const std::string& tablePath, const std::string& libraryPath, std::string recordPath) {
    const auto table = files::read(files::fromFsName(tablePath));
    // A table that cannot be read becomes an exception, which main reports with exit 1.
    if (!table) throw std::runtime_error("cannot read " + tablePath);
    const auto rules = parseRuleTable(*table);
    const std::string gbkLibrary = files::fromFsName(libraryPath);
    // The default record file is named from the folder of the unconverted library path and is
    // converted as a whole in the next call.
    if (recordPath.empty()) recordPath = files::folderOf(libraryPath) + "pzfile~1";
    libraryfile::writeLibrary(rules, files::fromFsName(recordPath), gbkLibrary);
    std::cerr << rules.size() << " rules written to " << libraryPath << '\n';
    return 0;
}

// userRules selects the user-rules database form; the message printed is the same for both.
int createDatabase(const std::string& databasePath, bool userRules) {
    createRuleDatabase(files::fromFsName(databasePath), userRules);
    std::cerr << databasePath << " created with an empty table vkwebtab\n";
    return 0;
}

const char* const kUsage =
    "usage: chengyue-rules print LIBRARY\n"
    "       chengyue-rules build TABLE LIBRARY [RECORDFILE]\n"
    "       chengyue-rules createdb [--user] DATABASE\n"
    "       chengyue-rules --help | --version\n"
    "print writes the rules of a library file as a tab-separated UTF-8 table;\n"
    "build makes a library file (and its record file, by default pzfile~1\n"
    "beside it) from such a table;\n"
    "createdb makes a new rule database (vkgetdata.db) with an empty table\n"
    "vkwebtab, with --user a user-rules database (vkgetdatauser.db).\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (program::answersHelpOrVersion(argc, argv, "chengyue-rules", kUsage)) return 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Each form needs an exact argument count, so an extra argument falls through to usage.
        if (args.size() == 2 && args[0] == "print") return printLibrary(args[1]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "build")
            return buildLibrary(args[1], args[2], args.size() == 4 ? args[3] : "");
        if (args.size() == 2 && args[0] == "createdb") return createDatabase(args[1], false);
        // --user is accepted only directly after createdb; "createdb DATABASE --user" is rejected
        // with usage.
        if (args.size() == 3 && args[0] == "createdb" && args[1] == "--user") return createDatabase(args[2], true);
        return usage();
    } catch (const std::exception& e) {
        // Engine messages are GBK; the terminal reads UTF-8.
        std::cerr << "chengyue-rules: " << bytes::gbkToUtf8(e.what()) << '\n';
        return 1;
    }
}
