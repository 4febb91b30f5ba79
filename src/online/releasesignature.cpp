// Ed25519 release signatures through OpenSSL's libcrypto.
#include "online/releasesignature.h"

#include "base/files.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace releasesignature {

namespace {

// An Ed25519 signature is 64 bytes and a raw public key 32. A key id keeps 8 bytes of the key's
// SHA-256, written as 16 hex digits.
constexpr size_t kSignatureBytes = 64;
constexpr size_t kRawKeyBytes = 32;
constexpr size_t kKeyIdBytes = 8;
// The read buffer for hashing, so statementOf uses this much memory for a file of any length.
constexpr size_t kReadPiece = 64 * 1024;
constexpr size_t kMaxVersionDigits = 9;  // fits a 32-bit number
const std::string kFileTag = "chengyue-sign";
const std::string kAlgorithm = "ed25519";

// Deleters for unique_ptr, so each OpenSSL object is freed on every return and every throw; the
// libcrypto free functions accept null.
struct FreeKey { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct FreeBio { void operator()(BIO* bio) const { BIO_free(bio); } };
struct FreeDigest { void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); } };
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Bio = std::unique_ptr<BIO, FreeBio>;
using Digest = std::unique_ptr<EVP_MD_CTX, FreeDigest>;

std::string toHex(const unsigned char* data, size_t size) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high half of the byte comes first, in lowercase: 0xA7 gives "a7".
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// The bytes of a hex text of exactly `size` bytes; false for anything else.
bool fromHex(std::string_view hex, size_t size, std::vector<unsigned char>& out) {
    // OPENSSL_hexchar2int takes either letter case and gives -1 for any other character, which
    // fails the whole text. The length check comes first, so out is never sized from a
    // wrong-length text.
    if (hex.size() != size * 2) return false;
    out.assign(size, 0);
    for (size_t i = 0; i < size; ++i) {
        const int high = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[2 * i]));
        const int low = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[2 * i + 1]));
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

std::string pemOf(EVP_PKEY* key, bool secret) {
    Bio bio(BIO_new(BIO_s_mem()));
    // Without a cipher, the secret key is written unencrypted as PKCS #8, and the public key as a
    // SubjectPublicKeyInfo PEM block.
    const int written = secret ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                               : PEM_write_bio_PUBKEY(bio.get(), key);
    if (!bio || written != 1) throw std::runtime_error("cannot write the key");
    char* data = nullptr;
    // The data points into the BIO's own buffer, so it is copied into the string before the BIO is
    // freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(size));
}

// The key when it is an Ed25519 key. A refused key leaves nothing on the thread's error
// queue, where the HTTP client's TLS would find it.
Key ed25519Key(Key key) {
    ERR_clear_error();
    // Any other key type, such as RSA or Ed448, is freed here as the null return replaces it.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

// The key of a PEM text, or nothing when the text holds no Ed25519 key of that kind.
Key readPublicKey(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    // A PEM key is far smaller than 64 KiB, so a larger text is refused before parsing.
    if (!bio || pem.size() > 64 * 1024) return nullptr;
    return ed25519Key(Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)));
}

Key readSecretKey(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio || pem.size() > 64 * 1024) return nullptr;
    // A key kept encrypted asks for its pass phrase on the terminal.
    return ed25519Key(Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)));
}

std::string idOf(EVP_PKEY* key) {
    std::array<unsigned char, kRawKeyBytes> raw{};
    size_t rawSize = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &rawSize) != 1 || rawSize != raw.size())
        throw std::runtime_error("cannot read the public key");
    // This buffer has room for any digest. SHA-256 fills 32 bytes, of which only the first
    // kKeyIdBytes become the id.
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int hashSize = 0;
    if (EVP_Digest(raw.data(), raw.size(), hash.data(), &hashSize, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot hash the public key");
    return toHex(hash.data(), kKeyIdBytes);
}

// What the signature covers: the release's version, the file's length and SHA-512 (read
// a piece at a time). Nothing when the file cannot be read.
std::optional<std::string> statementOf(const std::string& gbkPath, const std::string& version) {
    const int fd = ::open(files::fsName(gbkPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Digest digest(EVP_MD_CTX_new());
    bool ok = digest && EVP_DigestInit_ex(digest.get(), EVP_sha512(), nullptr) == 1;
    std::vector<unsigned char> piece(kReadPiece);
    std::uint64_t size = 0;
    while (ok) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        // An interrupted read is retried. Any other error or the end of the file ends the loop,
        // and only the end (n == 0) keeps ok true.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(digest.get(), piece.data(), size_t(n)) == 1;
        // size counts exactly the bytes hashed, so the statement's size and digest describe the
        // same bytes.
        size += std::uint64_t(n);
    }
    ::close(fd);
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int hashSize = 0;
    if (!ok || EVP_DigestFinal_ex(digest.get(), hash.data(), &hashSize) != 1) return std::nullopt;
    // Example: version "1.7.0" of a 3-byte file gives the lines "version 1.7.0", "size 3" and
    // "sha512" followed by 128 hex digits. Because the version is signed, a signature for 1.7.0
    // fails when the same file is offered as 1.8.0.
    return "chengyue release\nversion " + version + "\nsize " + std::to_string(size) + "\nsha512 " +
           toHex(hash.data(), hashSize) + "\n";
}

// The words of a text split at blanks and line ends.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        // Runs of blanks give no empty words, and a text of only blanks gives none.
        const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// A signature file taken apart: the fields it names and the signature's bytes.
struct ParsedSignature {
    SignatureFile fields;
    std::vector<unsigned char> signature;
};

// One line of five words: tag, algorithm, version, key id, signature. Nothing for any
// other text, a signature file of four words from before the version was signed included
// (no release was made with one).
std::optional<ParsedSignature> parseSignature(std::string_view text) {
    if (text.size() > size_t(kMaxSignatureFileBytes)) return std::nullopt;
    const auto words = wordsOf(text);
    std::vector<unsigned char> id;
    ParsedSignature parsed;
    // Exactly five words are required, so any extra text, a second line included, is refused as
    // well. The version must pass parseVersion, so only a valid version reaches the statement.
    if (words.size() != 5 || words[0] != kFileTag || words[1] != kAlgorithm || !parseVersion(words[2]) ||
        !fromHex(words[3], kKeyIdBytes, id) || !fromHex(words[4], kSignatureBytes, parsed.signature))
        return std::nullopt;
    parsed.fields.version = std::string(words[2]);
    // The id is written again through toHex, so an id in capitals still equals idOf's lowercase
    // text in verifyFile.
    parsed.fields.keyId = toHex(id.data(), id.size());
    return parsed;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text) {
    if (text.empty() || text.size() > kMaxVersionLength) return std::nullopt;
    std::vector<std::uint32_t> numbers;
    for (size_t at = 0;;) {
        const size_t end = std::min(text.find('.', at), text.size());
        const std::string_view digits = text.substr(at, end - at);
        // Each piece between dots needs 1 to 9 decimal digits, so "1..2", ".1", "1." and "+1"
        // fail. Nine digits stay below 2^32, so from_chars cannot overflow. Example: "1.10.007"
        // gives {1, 10, 7}.
        if (digits.empty() || digits.size() > kMaxVersionDigits ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::uint32_t number = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        numbers.push_back(number);
        if (end == text.size()) return numbers;
        at = end + 1;
    }
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
    const auto newer = parseVersion(candidate), older = parseVersion(current);
    if (!newer || !older) return false;
    // The shorter list is padded with zeros. 2.0 against 2.0.0 finds no difference and gives
    // false; 1.10 against 1.9.2 stops at index 1 with 10 > 9.
    for (size_t i = 0; i < std::max(newer->size(), older->size()); ++i) {
        const std::uint32_t a = i < newer->size() ? (*newer)[i] : 0, b = i < older->size() ? (*older)[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

KeyPair generateKeyPair() {
    // The key is generated with the default library context and properties, and both PEM texts
    // come from this same key.
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) throw std::runtime_error("cannot make an Ed25519 key");
    return {pemOf(key.get(), true), pemOf(key.get(), false)};
}

std::string keyId(const std::string& publicKeyPem) {
    const Key key = readPublicKey(publicKeyPem);
    if (!key) throw std::runtime_error("not an Ed25519 public key");
    return idOf(key.get());
}

std::string signFile(const std::string& secretKeyPem, const std::string& gbkPath, const std::string& version) {
    // The same parseVersion check runs in parseSignature, so the text written below always parses
    // back.
    if (!parseVersion(version)) throw std::runtime_error("not a release version (such as 1.7.0): " + version);
    const Key key = readSecretKey(secretKeyPem);
    if (!key) throw std::runtime_error("not an Ed25519 secret key");
    const auto statement = statementOf(gbkPath, version);
    if (!statement) throw std::runtime_error("cannot read " + gbkPath);
    Digest signer(EVP_MD_CTX_new());
    std::array<unsigned char, kSignatureBytes> signature{};
    size_t size = signature.size();
    // Ed25519 signs in one shot: the init names no digest and EVP_DigestSign takes the whole
    // statement. Anything other than a 64-byte result is a failure.
    if (!signer || EVP_DigestSignInit(signer.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(signer.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(statement->data()), statement->size()) != 1 ||
        size != signature.size())
        throw std::runtime_error("cannot sign " + gbkPath);
    // The result is exactly the five words parseSignature expects, on one line.
    return kFileTag + " " + kAlgorithm + " " + version + " " + idOf(key.get()) + " " + toHex(signature.data(), size) +
           "\n";
}

std::optional<SignatureFile> readSignatureFile(std::string_view signatureText) {
    const auto parsed = parseSignature(signatureText);
    if (!parsed) return std::nullopt;
    return parsed->fields;
}

Verdict verifyFile(const std::string& publicKeyPem, const std::string& gbkPath, const std::string& signatureText) {
    const auto parsed = parseSignature(signatureText);
    if (!parsed) return Verdict::Malformed;
    const std::vector<unsigned char>& signature = parsed->signature;
    const Key key = readPublicKey(publicKeyPem);
    if (!key) return Verdict::Unreadable;
    // Checks run from the cheapest: the text's form, the key, then the key id, and only then is
    // the file hashed. A signature made with another key is therefore told apart without reading
    // the file.
    if (parsed->fields.keyId != idOf(key.get())) return Verdict::OtherKey;
    const auto statement = statementOf(gbkPath, parsed->fields.version);
    if (!statement) return Verdict::Unreadable;
    Digest verifier(EVP_MD_CTX_new());
    if (!verifier || EVP_DigestVerifyInit(verifier.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Verdict::Unreadable;
    const int rc = EVP_DigestVerify(verifier.get(), signature.data(), signature.size(),
                                    reinterpret_cast<const unsigned char*>(statement->data()), statement->size());
    // The queue is cleared whatever rc is, for the same reason as in ed25519Key. Any result other
    // than 1 counts as a bad signature.
    ERR_clear_error();
    return rc == 1 ? Verdict::Good : Verdict::BadSignature;
}

const char* describe(Verdict verdict) {
    switch (verdict) {
    case Verdict::Good: return "good signature";
    case Verdict::Malformed: return "not a signature file";
    case Verdict::OtherKey: return "signed with another key";
    case Verdict::BadSignature: return "the signature does not fit the file: it was changed or damaged";
    case Verdict::Unreadable: return "the file or the public key cannot be read";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

}  // namespace releasesignature
