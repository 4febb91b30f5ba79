// The block that follows a start marker, up to the end marker that closes it: shared by the block remover and the cutter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct MarkerBlock {
    size_t contentBegin = 0;  // just after the start marker
    size_t contentEnd = 0;    // where the closing end marker begins
    size_t next = 0;          // just after the closing end marker
    bool nested = false;      // inner end markers were taken into the block
};

// Finds the block whose content begins at `contentBegin` (just after a start marker), ignoring case.
// A start marker inside the content extends the block past the next end marker, for each one opened,
// until no end marker is left. Nothing when no end marker follows at all (or it is empty).
std::optional<MarkerBlock> findMarkerBlock(std::string_view text, size_t contentBegin, std::string_view startMarker,
                                           std::string_view endMarker);

// The block's content as the filters see it: the end markers taken in by nesting are in their
// lower-cased form `lowEndMarker`. Uses `scratch` only when there are such markers.
std::string_view markerBlockContent(std::string_view text, const MarkerBlock& block, std::string_view lowEndMarker,
                                    std::string& scratch);

// Non-overlapping occurrences of the needle in the text, ignoring case.
size_t countNoCase(std::string_view text, std::string_view needle);
