// The rule library file: packing (zlib plus a light scramble), unpacking, loading into
// the in-memory table, and writing a library from a list of rules.
#pragma once

#include "state/rulelibrary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AppContext;

// The scramble key: files are exchanged only between programs built with the same key.
inline constexpr std::uint8_t kScrambleKey = 0x5B;
// Larger ranges are packed in chunks of this size, each behind a chunk mark.
inline constexpr std::int64_t kPackChunkSize = 2097152;

// The file's size; 0 when it does not exist, 1024 when it exists but its size cannot be read.
std::int64_t getfilelen(const std::string& path);

// Packs `count` bytes of `source` from `offset` into one packed block (body plus trailer).
// Returns the block's length, or 0 when the source is missing or the range cannot be read.
std::int64_t Compressionfileweb(const std::string& source, std::int64_t offset, std::int64_t count,
                                std::string& block);

// Packs the whole of `source` and appends the packed form to `target` (created when
// missing; the target is rewritten whole). Returns the bytes appended, 0 when the source
// is empty or missing or the target cannot be written.
std::int64_t Compressionfile1web(const std::string& source, const std::string& target);

// Unpacks the packed form held in `count` bytes of `source` from `offset` into `target`
// (replaced whole). Returns the unpacked length, -1 when unpacking fails (the target is
// then untouched), 0 for a missing source or a count of 0 (which creates an empty target).
std::int64_t DeCompressionfile1web(const std::string& source, const std::string& target,
                                   std::int64_t offset, std::int64_t count);

// Loads a library file into the table: slots 0..N-1 in file order, the slots above keep
// their rows. A missing or refused file (bad header length, a count above 5000 or beyond
// the unpacked records, a damaged packed form) leaves the library unchanged; false then.
bool readwebpzfile(RuleLibrary& library, const std::string& path);
bool readwebpzfile(AppContext& ctx, const std::string& path);

namespace libraryfile {

// One packed block of `data`: compressed at `level` (0 stored, 6 default), scrambled with
// the per-block value `s` (2..51).
std::string packBlock(std::string_view data, int level, std::uint8_t s);
// The packed form of a whole byte range: one block up to 2 MB, else chunk-marked blocks.
// `level` as for packBlock; s is drawn at random per block.
std::string packRange(std::string_view data, int level);
// Unpacks a packed form (one block, scrambled or not, or the chunked form). Nothing when
// it is damaged or would unpack to more than `maxBytes`.
std::optional<std::string> unpackRange(std::string_view packed, std::int64_t maxBytes);

// The record file of a list of rules (header length, header, records) and the library
// file made from it (header length, header, packed record file). More than 5000 rules
// cannot be loaded back and are refused with an exception.
std::string recordFileBytes(const std::vector<SiteRule>& rules);
std::string libraryFileBytes(const std::vector<SiteRule>& rules);
// Writes the record file, then packs it into the library file; both written whole.
void writeLibrary(const std::vector<SiteRule>& rules, const std::string& recordFilePath,
                  const std::string& libraryPath);

// The rules of a library file in table order; throws with a readable message when refused.
std::vector<SiteRule> readLibraryRules(const std::string& path);

}  // namespace libraryfile
