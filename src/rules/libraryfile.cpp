// Packing and unpacking of the rule library file, loading it, and writing one from rules.
#include "rules/libraryfile.h"

#include "base/bytes.h"
#include "base/files.h"
#include "state/appcontext.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

// The eight bytes that open every chunk of the chunked form. unpackRange reads a packed form as
// chunked only when it begins with them, and each mark is followed by that chunk's 4-byte block
// length.
constexpr std::array<unsigned char, 8> kChunkMark = {20, 32, 46, 62, 80, 100, 122, 146};
// The trailer packBlock appends is the value s followed by nine bytes s + 7*i + kScrambleKey for i
// = 1..9. unpackBlock checks only the first six of those nine.
constexpr int kTrailerSize = 10;
// The scramble touches the first (size - 1) % 255 + 1 body bytes, so between 1 and 255. A 300-byte
// body gets 45 scrambled bytes; a 256-byte body gets only its first.
constexpr int kScrambleSpan = 255;
// A general unpack never builds more than this; the library loader asks for far less.
constexpr std::int64_t kMaxUnpackedBytes = 256LL * 1024 * 1024;
// No library the program writes comes near this; a larger file is refused unread.
constexpr std::int64_t kMaxLibraryFileBytes = 64LL * 1024 * 1024;
// The bytes that open both the record file and the library file: the 4-byte header length, then
// the header.
constexpr std::int64_t kRecordFilePrefix = 4 + kLibraryHeaderSize;

// Little-endian whatever the host, so 2097152 (0x200000) is written as the bytes 00 00 20 00.
void appendInt32(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

std::int32_t readInt32(std::string_view in, size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

unsigned char u8(char c) { return static_cast<unsigned char>(c); }

// Returns exactly `count` bytes from `offset`, or nothing when the size is unknown, the range runs
// past the end or the read comes up short. Callers therefore never get a truncated range. Writing
// the bound as size - offset avoids overflowing offset + count.
std::optional<std::string> readRange(const std::string& path, std::int64_t offset, std::int64_t count) {
    const std::int64_t size = files::size(path);
    if (size < 0 || offset < 0 || count < 0 || offset > size || count > size - offset) return std::nullopt;
    std::ifstream in(std::filesystem::path(files::fsName(path)), std::ios::binary);
    if (!in) return std::nullopt;
    std::string data(size_t(count), '\0');
    in.seekg(offset);
    in.read(data.data(), count);
    if (!in || in.gcount() != count) return std::nullopt;
    return data;
}

// Media that zlib cannot shrink are stored.
int levelFor(const std::string& source) {
    // Only '/' counts as a folder separator. A dot before the last slash belongs to a folder, so
    // "a.b/file" has no extension and gets the default level.
    const size_t slash = source.find_last_of('/');
    const size_t dot = source.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Z_DEFAULT_COMPRESSION;
    // The extension is compared in lower case, so "PHOTO.JPG" is stored too. Level 0 keeps the
    // bytes uncompressed inside the zlib stream.
    const std::string ext = bytes::lowerAscii(source.substr(dot));
    for (const char* stored : {".jpg", ".gif", ".mpg", ".mpeg", ".mp3", ".rmvb", ".rm"})
        if (ext == stored) return 0;
    return Z_DEFAULT_COMPRESSION;
}

std::uint8_t randomScrambleValue() {
    // There is one engine per thread, seeded once; results lie in 2..51.
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::uint8_t(2 + std::uniform_int_distribution<int>(0, 49)(engine));
}

// Inflates a zlib stream and takes exactly `want` bytes from it.
std::optional<std::string> inflateExactly(std::string_view stream, size_t want) {
    std::string out(want, '\0');
    if (want == 0) return out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(want);
    int rc = Z_OK;
    while (z.avail_out > 0 && rc == Z_OK) rc = inflate(&z, Z_NO_FLUSH);
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    if (!full) return std::nullopt;  // a short, cut or damaged stream
    return out;
}

// One packed block, scrambled (valid trailer) or not.
std::optional<std::string> unpackBlock(std::string_view block, std::int64_t maxBytes) {
    std::string body(block);
    const size_t s = body.size();
    // A block of 10 bytes or fewer cannot carry a trailer and is read as an unscrambled body.
    if (s > size_t(kTrailerSize)) {
        const char* t = body.data() + s - kTrailerSize;
        bool scrambled = true;
        // The block counts as scrambled when trailer bytes 1..6 each equal byte 0 plus 7*i plus
        // the key, modulo 256. Any other block is taken whole as an unscrambled body.
        for (int i = 1; i <= 6 && scrambled; ++i)
            scrambled = u8(t[i]) == std::uint8_t(u8(t[0]) + 7 * i + kScrambleKey);
        if (scrambled) {
            const std::uint8_t t0 = u8(t[0]);
            // s - 11 is the body length minus one, matching packBlock's (size - 1) % 255, so
            // exactly the scrambled bytes are undone.
            const size_t last = (s - 11) % kScrambleSpan;
            for (size_t h = 0; h <= last; ++h)
                body[h] = char(std::uint8_t(u8(body[h]) - t0 - 3 * h - kScrambleKey - 3));
            body.resize(s - kTrailerSize);
        }
    }
    if (body.size() < 4) return std::nullopt;
    const std::int32_t m = readInt32(body, 0);
    // The packer never puts more than one chunk into a block.
    if (m < 0 || m > kPackChunkSize || m > maxBytes) return std::nullopt;
    // The zlib stream follows the 4-byte length, and it is refused unless it yields all m bytes.
    return inflateExactly(std::string_view(body).substr(4), size_t(m));
}

bool startsWithChunkMark(std::string_view data, size_t at) {
    if (data.size() - at < kChunkMark.size()) return false;
    for (size_t i = 0; i < kChunkMark.size(); ++i)
        if (u8(data[at + i]) != kChunkMark[i]) return false;
    return true;
}

}  // namespace

// A file whose size cannot be read yields 1024, so Compressionfile1web still tries it. readRange
// then fails and the pack returns 0.
std::int64_t getfilelen(const std::string& path) {
    if (!files::exists(path)) return 0;
    const std::int64_t size = files::size(path);
    return size < 0 ? 1024 : size;
}

std::int64_t Compressionfileweb(const std::string& source, std::int64_t offset, std::int64_t count,
                                std::string& block) {
    block.clear();
    if (!files::isFile(source)) return 0;
    const auto data = readRange(source, offset, count);
    if (!data) return 0;
    block = libraryfile::packBlock(*data, levelFor(source), randomScrambleValue());
    return std::int64_t(block.size());
}

std::int64_t Compressionfile1web(const std::string& source, const std::string& target) {
    std::int64_t n = getfilelen(source);
    if (n == 0) return 0;
    std::string existing;
    // The old target is read first so the new blocks can be appended to it. An unreadable target
    // aborts before anything is packed.
    if (files::exists(target)) {
        const auto old = files::read(target);
        if (!old) return 0;
        existing = *old;
    }
    // Reads and packs at most one chunk of the source at a time.
    const bool chunked = n > kPackChunkSize;
    std::string packed;
    std::int64_t offset = 0;
    // For example, a 5242880-byte source gives chunks of 2097152, 2097152 and 1048576 bytes. Each
    // is read on its own, gets its own s, and is preceded by the mark and its block length.
    while (n > 0) {
        const std::int64_t take = std::min(n, kPackChunkSize);
        std::string block;
        if (Compressionfileweb(source, offset, take, block) == 0) return 0;
        if (chunked) {
            packed.append(reinterpret_cast<const char*>(kChunkMark.data()), kChunkMark.size());
            appendInt32(packed, std::int32_t(block.size()));
        }
        packed += block;
        offset += take;
        n -= take;
    }
    // The old content and the new blocks are written in one go; the result counts only the
    // appended bytes.
    if (!files::tryWriteWhole(target, existing + packed)) return 0;
    return std::int64_t(packed.size());
}

std::int64_t DeCompressionfile1web(const std::string& source, const std::string& target,
                                   std::int64_t offset, std::int64_t count) {
    if (!files::isFile(source)) return 0;
    // A count of 0 empties the target and returns 0 without reading the source.
    if (count == 0) {
        files::tryWriteWhole(target, "");
        return 0;
    }
    const auto packed = readRange(source, offset, count);
    if (!packed) return -1;
    const auto data = libraryfile::unpackRange(*packed, kMaxUnpackedBytes);
    if (!data) return -1;
    // A target that cannot be written is skipped without a message; the length still counts.
    files::tryWriteWhole(target, *data);
    return std::int64_t(data->size());
}

bool readwebpzfile(RuleLibrary& library, const std::string& path) {
    if (!files::isFile(path) || files::size(path) > kMaxLibraryFileBytes) return false;
    const auto file = files::read(path);
    if (!file || file->size() < size_t(kRecordFilePrefix)) return false;
    // The leading length must equal the header size this build expects; any other value refuses
    // the file.
    if (readInt32(*file, 0) != kLibraryHeaderSize) return false;
    const std::string header = file->substr(4, kLibraryHeaderSize);
    const int n = headerRecordCount(header);
    if (n < 0 || n > kLibrarySlots) return false;
    // The packed part unpacks to the whole record file, prefix included, so the cap is the largest
    // record file the table can hold.
    const auto records = libraryfile::unpackRange(std::string_view(*file).substr(kRecordFilePrefix),
                                                  kRecordFilePrefix + std::int64_t(kLibrarySlots) * kSiteRuleSize);
    // The unpacked data must cover all n records. The library changes only after every check: the
    // header first, then slots 0..n-1 in file order.
    if (!records || records->size() < size_t(kRecordFilePrefix) + size_t(n) * kSiteRuleSize) return false;
    library.header = header;
    for (int i = 0; i < n; ++i)
        library.slot(size_t(i)) =
            decodeSiteRule(std::string_view(*records).substr(kRecordFilePrefix + size_t(i) * kSiteRuleSize, kSiteRuleSize));
    return true;
}

bool readwebpzfile(AppContext& ctx, const std::string& path) { return readwebpzfile(ctx.library, path); }

namespace libraryfile {

// Block layout: the 4-byte unpacked length, the zlib stream, then the trailer. The scramble starts
// at byte 0, so it covers the length bytes too.
std::string packBlock(std::string_view data, int level, std::uint8_t s) {
    // compressBound gives zlib's worst-case size, so one compress2 call has room; the body is then
    // shrunk to what zlib wrote.
    uLongf zlen = compressBound(uLong(data.size()));
    std::string body;
    appendInt32(body, std::int32_t(data.size()));
    body.resize(4 + zlen);
    if (compress2(reinterpret_cast<Bytef*>(body.data() + 4), &zlen, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    body.resize(4 + zlen);
    const size_t last = (body.size() - 1) % kScrambleSpan;
    for (size_t h = 0; h <= last; ++h) body[h] = char(std::uint8_t(u8(body[h]) + kScrambleKey + 3 * h + s + 3));
    body += char(s);
    for (int i = 1; i < kTrailerSize; ++i) body += char(std::uint8_t(s + 7 * i + kScrambleKey));
    return body;
}

std::string packRange(std::string_view data, int level) {
    // A range of up to exactly 2097152 bytes stays one unmarked block. One byte more gives two
    // marked chunks, of 2097152 bytes and 1 byte.
    if (std::int64_t(data.size()) <= kPackChunkSize) return packBlock(data, level, randomScrambleValue());
    std::string packed;
    for (size_t at = 0; at < data.size(); at += size_t(kPackChunkSize)) {
        const std::string block = packBlock(data.substr(at, size_t(kPackChunkSize)), level, randomScrambleValue());
        packed.append(reinterpret_cast<const char*>(kChunkMark.data()), kChunkMark.size());
        appendInt32(packed, std::int32_t(block.size()));
        packed += block;
    }
    return packed;
}

std::optional<std::string> unpackRange(std::string_view packed, std::int64_t maxBytes) {
    if (!startsWithChunkMark(packed, 0)) return unpackBlock(packed, maxBytes);
    std::string out;
    size_t at = 0;
    while (at < packed.size()) {
        // Every chunk must start with the mark and leave room for its length. Anything else, stray
        // trailing bytes included, refuses the whole range.
        if (!startsWithChunkMark(packed, at) || packed.size() - at < kChunkMark.size() + 4) return std::nullopt;
        at += kChunkMark.size();
        const std::int32_t len = readInt32(packed, at);
        at += 4;
        if (len <= 0 || size_t(len) > packed.size() - at) return std::nullopt;
        // Each chunk may use only what is left of maxBytes, so the total stays within the cap.
        const auto part = unpackBlock(packed.substr(at, size_t(len)), maxBytes - std::int64_t(out.size()));
        if (!part) return std::nullopt;
        out += *part;
        at += size_t(len);
    }
    return out;
}

std::string recordFileBytes(const std::vector<SiteRule>& rules) {
    if (rules.size() > size_t(kLibrarySlots))
        throw std::runtime_error(bytes::gbk(u8"规则数超过5000条，规则库无法载入"));
    std::string out;
    out.reserve(size_t(kRecordFilePrefix) + rules.size() * kSiteRuleSize);
    appendInt32(out, kLibraryHeaderSize);
    // The header is built from the rule count, and readwebpzfile reads that count back through
    // headerRecordCount.
    out += makeLibraryHeader(int(rules.size()));
    for (const auto& rule : rules) out += encodeSiteRule(rule);
    return out;
}

std::string libraryFileBytes(const std::vector<SiteRule>& rules) {
    // The library is the record file's plain prefix followed by the whole record file packed.
    // readwebpzfile relies on that packed copy when it skips kRecordFilePrefix bytes of the
    // unpacked data.
    const std::string records = recordFileBytes(rules);
    // The record file has no extension, so it is always compressed at the default level.
    return records.substr(0, size_t(kRecordFilePrefix)) + packRange(records, Z_DEFAULT_COMPRESSION);
}

void writeLibrary(const std::vector<SiteRule>& rules, const std::string& recordFilePath,
                  const std::string& libraryPath) {
    const std::string records = recordFileBytes(rules);
    files::writeWhole(recordFilePath, records);
    files::writeWhole(libraryPath, records.substr(0, size_t(kRecordFilePrefix)) + packRange(records, Z_DEFAULT_COMPRESSION));
}

std::vector<SiteRule> readLibraryRules(const std::string& path) {
    if (!files::isFile(path)) throw std::runtime_error(bytes::gbk(u8"规则库文件不存在：") + path);
    RuleLibrary library;
    if (!readwebpzfile(library, path)) throw std::runtime_error(bytes::gbk(u8"规则库文件已损坏，无法载入：") + path);
    std::vector<SiteRule> rules;
    // Copies slots 0..count()-1 of the freshly loaded table.
    for (int i = 0; i < library.count(); ++i) rules.push_back(library.at(size_t(i)));
    return rules;
}

}  // namespace libraryfile
