// The block that follows a start marker, with nesting: one forward scan, never looking back.
#include "extract/markerblock.h"

#include "base/bytes.h"

size_t countNoCase(std::string_view text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = bytes::findNoCase(text, needle); at != std::string_view::npos;
         at = bytes::findNoCase(text, needle, at + needle.size()))
        ++count;
    return count;
}

std::optional<MarkerBlock> findMarkerBlock(std::string_view text, size_t contentBegin, std::string_view startMarker,
                                           std::string_view endMarker) {
    const size_t firstEnd = bytes::findNoCase(text, endMarker, contentBegin);
    if (firstEnd == std::string_view::npos) return std::nullopt;

    MarkerBlock block;
    block.contentBegin = contentBegin;
    block.contentEnd = firstEnd;
    block.next = firstEnd + endMarker.size();
    size_t open = countNoCase(text.substr(contentBegin, firstEnd - contentBegin), startMarker);
    while (open > 0) {
        const size_t nextEnd = bytes::findNoCase(text, endMarker, block.next);
        if (nextEnd == std::string_view::npos) break;  // the inner block is never closed: keep what we have
        // The taken-in stretch is the previous end marker and the text up to the new one; case
        // does not matter for counting, so it is counted where it stands.
        const size_t taken = countNoCase(text.substr(block.contentEnd, nextEnd - block.contentEnd), startMarker);
        open = open - 1 + taken;
        block.contentEnd = nextEnd;
        block.next = nextEnd + endMarker.size();
        block.nested = true;
    }
    return block;
}

std::string_view markerBlockContent(std::string_view text, const MarkerBlock& block, std::string_view lowEndMarker,
                                    std::string& scratch) {
    const std::string_view content = text.substr(block.contentBegin, block.contentEnd - block.contentBegin);
    if (!block.nested) return content;
    // The end markers inside are exactly the successive occurrences the nesting consumed.
    scratch.assign(content);
    for (size_t at = bytes::findNoCase(content, lowEndMarker); at != std::string_view::npos;
         at = bytes::findNoCase(content, lowEndMarker, at + lowEndMarker.size()))
        scratch.replace(at, lowEndMarker.size(), lowEndMarker);
    return scratch;
}
