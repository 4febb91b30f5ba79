// chengyue-sign: the maintainer's tool for release signatures: makes the key pair, signs
// a program file (its ".sig" beside it) and checks a signature as the program does.
#include "base/bytes.h"
#include "base/files.h"
#include "base/program.h"
#include "online/releasesignature.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A maintainer's command-line tool built on releasesignature. keygen writes a new key pair to
// NAME.key and NAME.pub, sign writes FILE.sig from a secret key, a file and a version, and verify
// checks a file against a signature and a public key and prints the verdict. main picks the
// command by its first argument and exact argument count, and prints the usage with exit 2 for
// anything else. Exceptions, such as an unreadable key or signature file, are caught in main,
// converted from GBK and reported with exit 1. verify exits 1 for every verdict except Good, so
// scripts can test its result.
const char* const kUsage =
    "usage: chengyue-sign keygen NAME\n"
    "       chengyue-sign sign SECRETKEY FILE VERSION\n"
    "       chengyue-sign verify PUBLICKEY FILE [SIGNATURE]\n"
    "keygen makes a new Ed25519 key pair: NAME.key, the secret key (readable by you only;\n"
    "keep it offline), and NAME.pub, the public key that a release build is configured with\n"
    "(cmake -DCHENGYUE_RELEASE_KEY=NAME.pub). It never replaces an existing file.\n"
    "sign writes FILE.sig, the signature the program's update fetches beside FILE. It names\n"
    "VERSION (such as 1.7.0), the version FILE is offered as (bookver in softup.txt): the\n"
    "program takes FILE only as that version and only when it is newer than its own.\n"
    "verify checks FILE against its signature (by default FILE.sig) and the public key, as\n"
    "the program does before it starts a downloaded update, and prints the signed version;\n"
    "it exits with 1 when they do not fit.\n";

// readOrThrow turns an unreadable file into an exception, which main reports.
std::string readText(const std::string& fsPath) {
    return files::readOrThrow(files::fromFsName(fsPath));
}

// Writes a new file; false when one is there already.
bool writeNew(const std::string& fsPath, const std::string& content, unsigned mode) {
    // mode is passed to writeWhole as the new file's permission bits.
    if (files::exists(files::fromFsName(fsPath))) return false;
    files::writeWhole(files::fromFsName(fsPath), content, mode);
    return true;
}

int keygen(const std::string& name) {
    const std::string secretPath = name + ".key", publicPath = name + ".pub";
    // Both names are checked before any key is made, so nothing is generated or written when
    // either file already exists.
    for (const std::string& path : {secretPath, publicPath}) {
        if (files::exists(files::fromFsName(path))) {
            std::cerr << "chengyue-sign: " << path << " exists; a key pair is never replaced\n";
            return 1;
        }
    }
    const auto pair = releasesignature::generateKeyPair();
    // The secret key gets 0600, so only the owner can read and write it, and the public key gets
    // 0644. A false result here means a file turned up after the check above.
    if (!writeNew(secretPath, pair.secretKey, 0600) || !writeNew(publicPath, pair.publicKey, 0644)) {
        std::cerr << "chengyue-sign: " << name << ".* appeared while the keys were made\n";
        return 1;
    }
    // The key id printed here is the one sign and verify report, which lets the pair be matched
    // later.
    std::cerr << "key " << releasesignature::keyId(pair.publicKey) << ": secret key " << secretPath
              << ", public key " << publicPath << "\n";
    return 0;
}

int sign(const std::string& secretPath, const std::string& filePath, const std::string& version) {
    const std::string signature = releasesignature::signFile(readText(secretPath), files::fromFsName(filePath), version);
    // An existing .sig is overwritten, unlike the key files in keygen.
    files::writeWhole(files::fromFsName(filePath + ".sig"), signature);
    std::cerr << "signed " << filePath << " as version " << version << " with key "
              << releasesignature::readSignatureFile(signature)->keyId << ": " << filePath << ".sig\n";
    return 0;
}

int verify(const std::string& publicPath, const std::string& filePath, const std::string& signaturePath) {
    const std::string publicKey = readText(publicPath);
    const std::string signature = readText(signaturePath);
    const auto verdict = releasesignature::verifyFile(publicKey, files::fromFsName(filePath), signature);
    // The verdict comes only from verifyFile, and the signature fields are read separately just
    // for the report.
    const auto fields = releasesignature::readSignatureFile(signature);
    std::cout << filePath << ": " << releasesignature::describe(verdict);
    // The signed version is shown only for a Good verdict. For OtherKey both key ids are printed
    // so the mismatch can be seen.
    if (verdict == releasesignature::Verdict::Good) std::cout << ", version " << fields->version;
    if (verdict == releasesignature::Verdict::OtherKey)
        std::cout << " (" << fields->keyId << "; this key is " << releasesignature::keyId(publicKey) << ")";
    std::cout << "\n";
    return verdict == releasesignature::Verdict::Good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (program::answersHelpOrVersion(argc, argv, "chengyue-sign", kUsage)) return 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
        if (args.size() == 4 && args[0] == "sign") return sign(args[1], args[2], args[3]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "verify")
            return verify(args[1], args[2], args.size() == 4 ? args[3] : args[2] + ".sig");
        std::cerr << kUsage;
        return 2;
    } catch (const std::exception& e) {
        // Engine messages are GBK; the terminal reads UTF-8.
        std::cerr << "chengyue-sign: " << bytes::gbkToUtf8(e.what()) << '\n';
        return 1;
    }
}
