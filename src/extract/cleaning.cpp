// Markup cleaning: removal of blocks between markers (in a text or a file) and the body cleaner.
#include "extract/cleaning.h"

#include "app/bytes.h"
#include "app/files.h"
#include "collect/urlhelpers.h"
#include "extract/markerblock.h"

std::string delblockstr(const std::string& fileName, const std::string& text, const std::string& startMarker,
                        const std::string& endMarker, const std::string& mustContain, const std::string& mustNotContain) {
    const bool fromFile = text.empty();
    std::string work;
    if (!fromFile) {
        work = bytes::toLineList(text);
    } else if (!fileName.empty() && files::isFile(fileName)) {
        work = bytes::toLineList(files::readOrThrow(fileName));
    } else {
        return {};
    }
    const std::string start = bytes::lowerAscii(startMarker);
    const std::string end = bytes::lowerAscii(endMarker);
    const std::string have = bytes::lowerAscii(mustContain);
    const std::string notHave = bytes::lowerAscii(mustNotContain);

    std::string out;
    out.reserve(work.size());
    std::string scratch;
    bool removed = false;
    size_t at = 0;  // the working text is work[at..]; everything before it is decided
    while (at < work.size()) {
        const size_t found = bytes::findNoCase(work, start, at);
        if (found == std::string::npos) break;
        const auto block = findMarkerBlock(work, found + start.size(), start, end);
        if (!block) break;  // an unterminated start marker stays with everything after it

        // The filters are lower-cased but searched with exact case: only lower-case text in the page counts.
        const std::string_view content = markerBlockContent(work, *block, end, scratch);
        const bool keep = (!have.empty() && content.find(have) == std::string_view::npos) ||
                          (!notHave.empty() && content.find(notHave) != std::string_view::npos);
        if (keep) {
            out.append(work, at, block->next - at);
        } else {
            out.append(work, at, found - at);
            removed = true;
        }
        at = block->next;
    }
    out.append(work, at, std::string::npos);
    if (fromFile && removed) files::writeWhole(fileName, out);
    return out;
}

std::string clwebclear(const std::string& text, bool noScript, bool noIframe, bool noLink) {
    std::string result = text;
    if (noScript && !result.empty()) result = delblockstr("", result, "<SCRIPT", "</SCRIPT>", "", "");
    // The blank matters: a bare <iframe> without attributes is left alone.
    if (noIframe && !result.empty()) result = delblockstr("", result, "<IFRAME ", "</IFRAME>", "", "");
    if (noLink && !result.empty()) {
        // Opening tags go and the link text stays; closing tags go only when one is written in lower case.
        result = delblockstr("", result, "<a ", ">", "", "");
        result = replaceall("</a>", "", result);
    }
    return result;
}
