// libFuzzer target: the text routines on arbitrary bytes: the block remover and the cutter checked
// against their plain restatements, the in-place forms against the copying ones.
#include "base/bytes.h"
#include "base/replaceall.h"
#include "extract/cleaning.h"
#include "extract/cutting.h"
#include "textreference.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Input: a flag byte, then page, start, end and four filters separated by 0x01 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const bool all = data[0] & 1;
    std::vector<std::string> fields(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0x01 && fields.size() < 7) fields.emplace_back();
        else fields.back() += char(data[i]);
    }
    fields.resize(7);
    const std::string &page = fields[0], &s = fields[1], &e = fields[2];

    if (!page.empty()) {
        const std::string removed = delblockstr("", page, s, e, fields[3], fields[4]);
        if (removed != textreference::delblock(page, s, e, fields[3], fields[4])) std::abort();
        std::string inPlace = page;
        delblockInPlace(inPlace, s, e, fields[3], fields[4]);
        if (inPlace != removed) std::abort();
    }
    std::string lineList = page;
    bytes::makeLineList(lineList);
    if (lineList != bytes::toLineList(page)) std::abort();
    replaceall(s, e, page);
    const std::string cut = getblockstr(page, s, e, fields[3], fields[4], fields[5], fields[6], all);
    if (cut != textreference::getblock(page, s, e, fields[3], fields[4], fields[5], fields[6], all)) std::abort();
    clwebclear(page, true, true, true);
    return 0;
}
