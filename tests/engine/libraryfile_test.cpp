// The rule record, the library file's packing and its loading, including damaged files.
#include "base/bytes.h"
#include "base/files.h"
#include "rules/libraryfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// A folder under the system temp folder with a random number in its name, removed with all its
// contents when the object goes. operator/ joins a name onto the path, which ends in "/".
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path = (fs::temp_directory_path() / ("chengyue-lib-" + std::to_string(rd()))).string() + "/";
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(v);
    return out;
}

// Reads a little-endian 32-bit value at the offset. Each byte is taken as unsigned first, so bytes
// of 0x80 and above do not sign-extend into the other bytes.
std::int32_t int32At(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return std::int32_t(v);
}

// Writes the value little-endian, lowest byte first.
void setInt32(std::string& s, size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((std::uint32_t(value) >> (8 * i)) & 0xFF);
}

// Each rule's name and address come from the name, so loaded rules can be told apart by webbz.
SiteRule ruleNamed(const std::string& name) {
    SiteRule r;
    r.webbz = name;
    r.webadd = name + ".example.com";
    r.nlbzstart = "<div";
    r.nlbzend = "</div>";
    r.nlbzhave = "content";
    r.btbzstart = "<h1";
    r.btbzend = "</h1>";
    r.nextpage = "_";
    r.noscript = true;
    return r;
}

std::vector<SiteRule> rulesNamed(const std::string& prefix, int n) {
    std::vector<SiteRule> rules;
    for (int i = 0; i < n; ++i) rules.push_back(ruleNamed(prefix + std::to_string(i)));
    return rules;
}

// The zlib body as the packer builds it before scrambling: length, then the stream.
std::string plainBody(const std::string& data, int level) {
    // compressBound gives the largest possible stream, and the body is cut to the real size after
    // compress2. Level 0 stores the data instead of compressing it.
    uLongf zlen = compressBound(uLong(data.size()));
    std::string body(4 + zlen, '\0');
    setInt32(body, 0, std::int32_t(data.size()));
    compress2(reinterpret_cast<Bytef*>(body.data() + 4), &zlen, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), level);
    body.resize(4 + zlen);
    return body;
}

}  // namespace

// A record is 948 bytes of fixed fields, each a length byte followed by the text. "SINA" is stored
// lower-cased at 0, and webadd at 81 has its trail byte "A" lowered to 0x61. The 60-byte nlbzend
// is cut to 50 at 243. The four flag bytes at 715 are 0,0,1,1 for nolink and showlinkweb, and the
// last 229 bytes stay zero. Decoding gives back the normalized rule, not the original.
TEST(SiteRuleRecord, FieldsSitAtTheirOffsetsLowerCasedAndCut) {
    SiteRule r;
    r.webbz = "SINA";
    r.webadd = "\x81\x41" "News";  // a GBK character whose trail byte is "A"
    r.nlbzend = std::string(60, 'e');
    r.nextpage = "_";
    r.nolink = true;
    r.showlinkweb = true;
    const std::string rec = encodeSiteRule(r);
    ASSERT_EQ(rec.size(), 948u);
    EXPECT_EQ(rec.substr(0, 5), bytesOf({4}) + "sina");
    EXPECT_EQ(rec.substr(81, 7), bytesOf({6, 0x81, 0x61}) + "news");
    EXPECT_EQ(static_cast<unsigned char>(rec[243]), 50);
    EXPECT_EQ(rec.substr(244, 50), std::string(50, 'e'));
    EXPECT_EQ(rec.substr(684, 2), bytesOf({1}) + "_");
    EXPECT_EQ(rec.substr(715, 4), bytesOf({0, 0, 1, 1}));
    EXPECT_EQ(rec.substr(719), std::string(229, '\0'));

    const SiteRule back = decodeSiteRule(rec);
    EXPECT_EQ(back, normalizedRule(r));
    EXPECT_EQ(back.webadd, "\x81\x61" "news");
}

// nextpage holds 30 bytes, so a 31-byte value is cut between the two bytes of its last double-byte
// character, keeping only the lead byte. A length byte claiming 200 is held to the 30-byte field.
TEST(SiteRuleRecord, CutFallsInsideADoubleByteCharacterAndDamagedLengthsStayInTheirField) {
    SiteRule r;
    r.nextpage = std::string(29, 'x') + bytes::gbk(u8"页");  // 31 bytes, max 30
    EXPECT_EQ(normalizedRule(r).nextpage, std::string(29, 'x') + bytes::gbk(u8"页").substr(0, 1));

    std::string rec = encodeSiteRule(ruleNamed("a"));
    rec[684] = char(200);  // nextpage claims 200 bytes
    EXPECT_EQ(decodeSiteRule(rec).nextpage.size(), 30u);
}

// The header is 132 bytes: two version strings, each a length byte plus ten bytes, at 0 and 11.
// The record count sits at 24, the record size of 948 at 28, and 100 zero bytes follow.
TEST(LibraryHeader, HoldsVersionsCountAndRecordSize) {
    const std::string h = makeLibraryHeader(3);
    ASSERT_EQ(h.size(), 132u);
    EXPECT_EQ(h.substr(0, 11), bytesOf({7}) + "1.0.0.0" + std::string(3, '\0'));
    EXPECT_EQ(h.substr(11, 11), bytesOf({7}) + "1.0.0.0" + std::string(3, '\0'));
    EXPECT_EQ(int32At(h, 24), 3);
    EXPECT_EQ(int32At(h, 28), 948);
    EXPECT_EQ(h.substr(32), std::string(100, '\0'));
    EXPECT_EQ(headerRecordCount(h), 3);
}

// The record file is a 4-byte header length (132), the header, then 3 × 948 bytes of records: 4 +
// 132 + 2844 = 2980. The packed file repeats its first 136 bytes, so the count sits at 4 + 24. The
// block after that prefix unpacks to the entire record file, prefix included. Loading leaves no
// "gzpzfile~2" behind.
TEST(LibraryFile, ThreeRulesArePrefixPlusOneBlockOf2980Bytes) {
    TempDir dir;
    const auto rules = rulesNamed("site", 3);
    libraryfile::writeLibrary(rules, dir / "pzfile~1", dir / "gzpzfile");
    const std::string lib = *files::read(dir / "gzpzfile");
    const std::string rec = *files::read(dir / "pzfile~1");
    ASSERT_EQ(rec.size(), 2980u);
    EXPECT_EQ(int32At(lib, 0), 132);
    EXPECT_EQ(lib.substr(0, 136), rec.substr(0, 136));
    EXPECT_EQ(int32At(lib, 4 + 24), 3);

    EXPECT_EQ(DeCompressionfile1web(dir / "gzpzfile", dir / "out", 136, std::int64_t(lib.size()) - 136), 2980);
    EXPECT_EQ(*files::read(dir / "out"), rec);

    RuleLibrary library;
    ASSERT_TRUE(readwebpzfile(library, dir / "gzpzfile"));
    EXPECT_EQ(library.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(library.at(i), normalizedRule(rules[i]));
    EXPECT_FALSE(files::exists(dir / "gzpzfile~2"));
}

// A stored stream makes the body the data length plus 15. From the table, a 255-byte body has all
// 255 bytes scrambled, 256 only the first, and 300 the first 45. Byte h of the scrambled part
// becomes body[h] + kScrambleKey + 3h + s + 3, modulo 256. The block ends with s and nine trailer
// bytes s + 7i + kScrambleKey, so it is the body plus 10 bytes.
TEST(PackedBlock, ScramblesOnlyThePrefixSetByTheBodyLength) {
    // Stored zlib streams make the body m + 15 bytes long.
    struct Case { size_t bodyLength, scrambled; };
    const Case cases[] = {{255, 255}, {256, 1}, {300, 45}, {20, 20}};
    const std::uint8_t s = 17;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bodyLength);
        const std::string data(c.bodyLength - 15, 'q');
        const std::string body = plainBody(data, 0);
        ASSERT_EQ(body.size(), c.bodyLength);
        const std::string block = libraryfile::packBlock(data, 0, s);
        ASSERT_EQ(block.size(), c.bodyLength + 10);
        for (size_t h = 0; h < c.bodyLength; ++h) {
            const std::uint8_t want = h < c.scrambled ? std::uint8_t(body[h] + kScrambleKey + 3 * h + s + 3) : std::uint8_t(body[h]);
            ASSERT_EQ(std::uint8_t(block[h]), want) << "byte " << h;
        }
        EXPECT_EQ(std::uint8_t(block[c.bodyLength]), s);
        for (int i = 1; i <= 9; ++i) EXPECT_EQ(std::uint8_t(block[c.bodyLength + i]), std::uint8_t(s + 7 * i + kScrambleKey));
        EXPECT_EQ(libraryfile::unpackRange(block, 1 << 20), data);
    }
}

// A body with no trailer inflates as it is. Ten trailing bytes that break the trailer rule are not
// taken as a trailer.
TEST(PackedBlock, BodiesWithoutAValidTrailerAreInflatedAsTheyStand) {
    const std::string data = "an unscrambled library body, packed by hand";
    const std::string body = plainBody(data, 6);
    EXPECT_EQ(libraryfile::unpackRange(body, 1 << 20), data);
    // Ten bytes behind the stream that do not follow the trailer rule are not a trailer.
    EXPECT_EQ(libraryfile::unpackRange(body + "0123456789", 1 << 20), data);
    // A real block whose trailer was damaged is taken as plain, and its scrambled prefix fails.
    std::string damaged = libraryfile::packBlock(data, 6, 9);
    // size − 7 is the body length + 3, the third trailer byte. Once it is changed, the block reads
    // as plain and its scrambled prefix fails to inflate.
    damaged[damaged.size() - 7] ^= 1;  // T3
    EXPECT_EQ(libraryfile::unpackRange(damaged, 1 << 20), std::nullopt);
}

// 2300 rules pass the 2212 limit, so the packed part starts with this 8-byte mark ahead of the
// chunks. Rules on both sides of the chunk boundary load in order.
TEST(LibraryFile, MoreThan2212RulesAreChunkedAndLoadBack) {
    TempDir dir;
    const auto rules = rulesNamed("big", 2300);
    libraryfile::writeLibrary(rules, dir / "pzfile~1", dir / "gzpzfile");
    const std::string lib = *files::read(dir / "gzpzfile");
    EXPECT_EQ(lib.substr(136, 8), bytesOf({20, 32, 46, 62, 80, 100, 122, 146}));

    RuleLibrary library;
    ASSERT_TRUE(readwebpzfile(library, dir / "gzpzfile"));
    EXPECT_EQ(library.count(), 2300);
    EXPECT_EQ(library.at(0).webbz, "big0");
    EXPECT_EQ(library.at(2299).webbz, "big2299");
    EXPECT_EQ(library.at(2212).webbz, "big2212");  // the first rule of the second chunk's span
}

// Loading sets the count to 2 but only overwrites rows 0 and 1, so rows 2 to 4 still hold the
// earlier library's rules.
TEST(LibraryFile, ASmallerLibraryLeavesTheOldRowsAboveItsCount) {
    TempDir dir;
    RuleLibrary library;
    libraryfile::writeLibrary(rulesNamed("old", 5), dir / "r", dir / "five");
    libraryfile::writeLibrary(rulesNamed("new", 2), dir / "r", dir / "two");
    ASSERT_TRUE(readwebpzfile(library, dir / "five"));
    ASSERT_TRUE(readwebpzfile(library, dir / "two"));
    EXPECT_EQ(library.count(), 2);
    EXPECT_EQ(library.at(1).webbz, "new1");
    EXPECT_EQ(library.at(2).webbz, "old2");
    EXPECT_EQ(library.at(4).webbz, "old4");
}

// Each case first loads the good four-rule library, then the bad file must be refused with the
// count and rows unchanged. Offset 28 is the header's count behind the 4-byte prefix, and 137 is
// inside the packed body's length field at 136. A missing file is refused and leaves an empty
// table at zero.
TEST(LibraryFile, DamagedFilesAreRefusedAndLeaveTheTableUnchanged) {
    TempDir dir;
    libraryfile::writeLibrary(rulesNamed("good", 4), dir / "r", dir / "good");
    const std::string good = *files::read(dir / "good");
    const std::string records = *files::read(dir / "r");

    auto withCount = [&](int n) { std::string s = good; setInt32(s, 28, n); return s; };
    auto withHeaderLength = [&](int h) { std::string s = good; setInt32(s, 0, h); return s; };
    auto flipped = [&](size_t at) { std::string s = good; s[at] ^= 0x55; return s; };
    auto packedHuge = [&] {
        // A plain body claiming an enormous length.
        std::string body = plainBody("x", 6);
        setInt32(body, 0, 0x7FFFFFFF);
        return good.substr(0, 136) + body;
    };
    // The chunk mark followed by a chunk length of 0x7FFFFFFF, little-endian, and only three bytes
    // of data.
    auto chunkMarkThenGarbage = [&] {
        return good.substr(0, 136) + bytesOf({20, 32, 46, 62, 80, 100, 122, 146}) + bytesOf({0xFF, 0xFF, 0xFF, 0x7F}) + "abc";
    };
    struct Case { const char* what; std::string content; };
    const Case cases[] = {
        {"empty", ""},
        {"shorter than the header", good.substr(0, 100)},
        {"header only", good.substr(0, 136)},
        {"cut in the packed block", good.substr(0, good.size() - 30)},
        {"cut in the trailer", good.substr(0, good.size() - 3)},
        {"header length 100", withHeaderLength(100)},
        {"header length 200", withHeaderLength(200)},
        {"negative header length", withHeaderLength(-4)},
        {"count above 5000", withCount(6000)},
        {"negative count", withCount(-1)},
        {"count beyond the records", withCount(5)},
        {"zlib data damaged", flipped(good.size() - 40)},
        {"length field damaged", flipped(137)},
        {"huge unpacked length", packedHuge()},
        {"chunk with a bad length", chunkMarkThenGarbage()},
        {"record file not packed", records},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RuleLibrary library;
        ASSERT_TRUE(readwebpzfile(library, dir / "good"));
        files::writeWhole(dir / "bad", c.content);
        EXPECT_FALSE(readwebpzfile(library, dir / "bad"));
        EXPECT_EQ(library.count(), 4);
        EXPECT_EQ(library.at(3).webbz, "good3");
    }
    RuleLibrary library;
    EXPECT_FALSE(readwebpzfile(library, dir / "missing"));
    EXPECT_EQ(library.count(), 0);
}

// 5000 rules give 136 + 5000 × 948 bytes, and one more throws.
TEST(LibraryFile, WriterRefusesMoreRulesThanTheTableHolds) {
    EXPECT_THROW(libraryfile::recordFileBytes(rulesNamed("x", 5001)), std::runtime_error);
    EXPECT_EQ(libraryfile::recordFileBytes(rulesNamed("x", 5000)).size(), 136u + 5000u * 948u);
}

// A missing file has length 0. Packing the 4 bytes at offset 5000 returns the block size and
// unpacks to "tail". A missing source returns 0.
TEST(FilePacking, LengthsAppendsAndUnpacksFileRanges) {
    TempDir dir;
    EXPECT_EQ(getfilelen(dir / "missing"), 0);
    files::writeWhole(dir / "src.txt", std::string(5000, 'a') + "tail");
    EXPECT_EQ(getfilelen(dir / "src.txt"), 5004);

    std::string block;
    const std::int64_t len = Compressionfileweb(dir / "src.txt", 5000, 4, block);
    EXPECT_EQ(len, std::int64_t(block.size()));
    EXPECT_EQ(libraryfile::unpackRange(block, 100), "tail");
    EXPECT_EQ(Compressionfileweb(dir / "missing", 0, 4, block), 0);

    // Appends behind what the target already holds.
    files::writeWhole(dir / "packed", "HEAD");
    // The packed file is appended after "HEAD", so unpacking starts at offset 4 and returns the
    // unpacked size of 5004.
    const std::int64_t appended = Compressionfile1web(dir / "src.txt", dir / "packed");
    ASSERT_GT(appended, 0);
    EXPECT_EQ(getfilelen(dir / "packed"), 4 + appended);
    EXPECT_EQ(DeCompressionfile1web(dir / "packed", dir / "back.txt", 4, appended), 5004);
    EXPECT_EQ(*files::read(dir / "back.txt"), *files::read(dir / "src.txt"));

    // An empty or missing source returns 0 and creates no target, and a target path under a plain
    // file also returns 0.
    files::writeWhole(dir / "empty", "");
    EXPECT_EQ(Compressionfile1web(dir / "empty", dir / "packed2"), 0);
    EXPECT_EQ(Compressionfile1web(dir / "missing", dir / "packed2"), 0);
    EXPECT_FALSE(files::exists(dir / "packed2"));
    EXPECT_EQ(Compressionfile1web(dir / "src.txt", dir / "src.txt/under-a-file"), 0);
}

TEST(FilePacking, MediaFilesAreStoredNotCompressed) {
    TempDir dir;
    const std::string data(1000, 'z');
    files::writeWhole(dir / "a.JPG", data);
    files::writeWhole(dir / "a.txt", data);
    std::string stored, packed;
    // ".JPG", matched whatever the case, is stored: 1000 data + 15 body + 10 trailer = 1025. The
    // same bytes in ".txt" compress to under 100.
    EXPECT_EQ(Compressionfileweb(dir / "a.JPG", 0, 1000, stored), 1000 + 15 + 10);
    EXPECT_LT(Compressionfileweb(dir / "a.txt", 0, 1000, packed), 100);
}

TEST(FilePacking, UnpackFailuresReturnMinusOneAndLeaveTheTarget) {
    TempDir dir;
    files::writeWhole(dir / "src", "some text to pack");
    ASSERT_GT(Compressionfile1web(dir / "src", dir / "packed"), 0);
    const std::int64_t size = getfilelen(dir / "packed");
    files::writeWhole(dir / "target", "before");

    // A range running one byte past the file's end, or cut 12 bytes short, returns -1 and leaves
    // the target as it was.
    EXPECT_EQ(DeCompressionfile1web(dir / "packed", dir / "target", 0, size + 1), -1);
    EXPECT_EQ(DeCompressionfile1web(dir / "packed", dir / "target", 0, size - 12), -1);
    EXPECT_EQ(*files::read(dir / "target"), "before");

    // A missing source and a zero length both return 0, and after these calls the target is empty.
    EXPECT_EQ(DeCompressionfile1web(dir / "missing", dir / "target", 0, 10), 0);
    EXPECT_EQ(DeCompressionfile1web(dir / "packed", dir / "target", 0, 0), 0);
    EXPECT_EQ(*files::read(dir / "target"), "");
}
