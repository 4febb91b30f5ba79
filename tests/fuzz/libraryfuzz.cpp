// libFuzzer target: the rule library reader and the rule table on arbitrary bytes. A library file
// is refused or its rules print as a table that reads back to the same rules; so does any table.
#include "base/files.h"
#include "rules/libraryfile.h"
#include "rules/ruletable.h"

#include "scratchfolder.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void checkTableRoundTrip(const std::vector<SiteRule>& rules) {
    if (parseRuleTable(ruleTableText(rules)) != rules) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    static const ScratchFolder dir;
    static RuleLibrary library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string path = dir.path() + "gzpzfile";
    files::writeWholeUnsynced(path, bytes);
    if (readwebpzfile(library, path))
        checkTableRoundTrip({library.rows.begin(), library.rows.begin() + library.count()});
    libraryfile::unpackRange(bytes, 1024 * 1024);

    try {
        checkTableRoundTrip(parseRuleTable(bytes));
    } catch (const std::runtime_error&) {
        // A table with a wrong column count or flag is refused with a message: that is its answer.
    }
    return 0;
}
