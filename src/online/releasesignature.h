// Release signatures: the maintainer's Ed25519 key pair and the signature file (".sig")
// that must stand beside every program file the software update downloads.
#pragma once

#include <cstdint>
#include <string>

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

// The text of the signature file of the file at `gbkPath`:
//   "chengyue-sign ed25519 <key id> <signature, 128 hex digits>\n"
// The signature covers the statement "chengyue release\nsize <bytes>\nsha512 <hex>\n"
// of the file. Throws std::runtime_error when the key or the file cannot be read.
std::string signFile(const std::string& secretKeyPem, const std::string& gbkPath);

enum class Verdict {
    Good,          // signed by the key for exactly these bytes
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
