// Release signatures: the maintainer's Ed25519 key pair, the signature file (".sig") that
// must stand beside every program file the software update downloads, and the release
// version that a signature names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace releasesignature {

// A signature file is never larger than this; a larger reply is no signature.
inline constexpr std::int64_t kMaxSignatureFileBytes = 1024;

// Both halves of a new key pair as PEM text: the secret key (PKCS #8) and the public key.
struct KeyPair {
    std::string secretKey;
    std::string publicKey;
};
KeyPair generateKeyPair();

// A short name for a public key (PEM): the first 8 bytes of the SHA-256 of its 32 raw
// bytes, in hex. Throws std::runtime_error when the text is no Ed25519 public key.
std::string keyId(const std::string& publicKeyPem);

// A release version: decimal numbers joined by dots ("1.10.0"), each of at most 9 digits,
// at most kMaxVersionLength characters in all. Its numbers; nothing for any other text
// (blanks included).
inline constexpr size_t kMaxVersionLength = 64;
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);
// True when `candidate` is a later version than `current`, number by number, a missing
// number counting as 0 (1.10.0 is later than 1.9.2; 2.0 is the same as 2.0.0). False when
// either is no version.
bool isNewerVersion(std::string_view candidate, std::string_view current);

// The text of the signature file of the file at `gbkPath`, released as `version`:
//   "chengyue-sign ed25519 <version> <key id> <signature, 128 hex digits>\n"
// The signature covers the statement
//   "chengyue release\nversion <version>\nsize <bytes>\nsha512 <hex>\n"
// of the file, so a release cannot be passed off as another version. Throws
// std::runtime_error when the key or the file cannot be read or `version` is no version.
std::string signFile(const std::string& secretKeyPem, const std::string& gbkPath, const std::string& version);

// What a signature file says of itself, unchecked; nothing when the text is not a
// signature file (a file of four words, made before signatures named the version, is not).
struct SignatureFile {
    std::string version;
    std::string keyId;
};
std::optional<SignatureFile> readSignatureFile(std::string_view signatureText);

enum class Verdict {
    Good,          // signed by the key for exactly these bytes as the version the file names
    Malformed,     // the signature text is not a signature file
    OtherKey,      // signed, but by another key
    BadSignature,  // the signature does not fit the file: changed or damaged
    Unreadable,    // the file or the public key cannot be read
};
// Checks the file at `gbkPath` against its signature file's text. The file is read in
// pieces, so a file of any size costs a fixed amount of memory.
Verdict verifyFile(const std::string& publicKeyPem, const std::string& gbkPath, const std::string& signatureText);
// What a verdict means, for the maintainer's tool.
const char* describe(Verdict verdict);

}  // namespace releasesignature
