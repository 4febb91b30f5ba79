// Markup cleaning: removal of blocks between markers (in a text or a file) and the body cleaner.
#include "extract/cleaning.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/replaceall.h"
#include "extract/markerblock.h"

namespace {

// Removes the accepted blocks from a text already in the line-list form, compacting it in place:
// what stays is only ever moved towards the front, behind the part still to be searched.
// Returns whether a block was removed.
bool removeBlocks(std::string& text, const std::string& startMarker, const std::string& endMarker,
                  const std::string& mustContain, const std::string& mustNotContain) {
    const std::string start = bytes::lowerAscii(startMarker);
    const std::string end = bytes::lowerAscii(endMarker);
    const std::string have = bytes::lowerAscii(mustContain);
    const std::string notHave = bytes::lowerAscii(mustNotContain);

    std::string scratch;
    bool removed = false;
    size_t at = 0;     // the working text is text[at..]; everything before it is decided
    size_t kept = 0;   // the output prefix is text[0..kept)
    const auto keep = [&](size_t from, size_t to) {
        if (kept != from) std::char_traits<char>::move(text.data() + kept, text.data() + from, to - from);
        kept += to - from;
    };
    while (at < text.size()) {
        const size_t found = bytes::findNoCase(text, start, at);
        if (found == std::string::npos) break;
        const auto block = findMarkerBlock(text, found + start.size(), start, end);
        if (!block) break;  // an unterminated start marker stays with everything after it

        // The filters are lower-cased but searched with exact case: only lower-case text in the page counts.
        const std::string_view content = markerBlockContent(text, *block, end, scratch);
        const bool stays = (!have.empty() && content.find(have) == std::string_view::npos) ||
                           (!notHave.empty() && content.find(notHave) != std::string_view::npos);
        if (stays) {
            keep(at, block->next);
        } else {
            keep(at, found);
            removed = true;
        }
        at = block->next;
    }
    if (!removed) return false;
    keep(at, text.size());
    text.resize(kept);
    return true;
}

}  // namespace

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
    const bool removed = removeBlocks(work, startMarker, endMarker, mustContain, mustNotContain);
    if (fromFile && removed) files::writeWhole(fileName, work);
    return work;
}

void delblockInPlace(std::string& text, const std::string& startMarker, const std::string& endMarker,
                     const std::string& mustContain, const std::string& mustNotContain) {
    bytes::makeLineList(text);
    removeBlocks(text, startMarker, endMarker, mustContain, mustNotContain);
}

std::string clwebclear(std::string text, bool noScript, bool noIframe, bool noLink) {
    if (text.empty() || !(noScript || noIframe || noLink)) return text;
    // Every pass gives the line-list form, and none of these markers holds a line end, so the
    // text is put into that form once and the passes work on it in place.
    std::string result = std::move(text);
    bytes::makeLineList(result);
    if (noScript) removeBlocks(result, "<SCRIPT", "</SCRIPT>", "", "");
    // The blank matters: a bare <iframe> without attributes is left alone.
    if (noIframe) removeBlocks(result, "<IFRAME ", "</IFRAME>", "", "");
    if (noLink) {
        // Opening tags go and the link text stays; closing tags go only when one is written in lower case.
        removeBlocks(result, "<a ", ">", "", "");
        result = replaceall("</a>", "", result);
    }
    return result;
}
