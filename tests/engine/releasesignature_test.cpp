// Release signatures: what verifies and what is refused, the versions they name, and the key
// the program is built with.
#include "online/releasesignature.h"

#include "app/lifecycle.h"
#include "app/releasekey.h"
#include "base/files.h"
#include "state/appcontext.h"

#include "onlinesetup.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

using releasesignature::Verdict;

TEST(ReleaseSignature, OnlyTheSignedBytesWithTheTrustedKeyVerify) {
    ScratchFolder dir;
    const std::string program = dir.path() + "chengyue.zip";
    const std::string bytes = "\x7F" "ELF program bytes\0\r\n with NUL and line ends";
    files::writeWhole(program, bytes);
    const std::string signature = signedWithTestKey(program, "1.7.0");
    const auto stranger = releasesignature::generateKeyPair();
    files::writeWhole(dir.path() + "other", bytes);
    const std::string strangersSignature = releasesignature::signFile(stranger.secretKey, dir.path() + "other", "1.7.0");

    // The signature text with one hex digit of its signature changed.
    std::string flipped = signature;
    flipped[flipped.size() - 2] = flipped[flipped.size() - 2] == '0' ? '1' : '0';
    // The signature text naming `version` in place of the signed one.
    const auto naming = [&](const std::string& version) {
        std::string text = signature;
        return text.replace(text.find(" 1.7.0 "), 7, " " + version + " ");
    };
    struct Case {
        const char* what;
        std::string content;    // the downloaded file; "(none)" when there is none
        std::string signature;  // the ".sig" text
        std::string key;        // the trusted public key
        Verdict want;
    };
    const std::string trusted = testPublicKey();
    const Case cases[] = {
        {"the signed file", bytes, signature, trusted, Verdict::Good},
        {"line ends of another system in the .sig", bytes, signature.substr(0, signature.size() - 1) + "\r\n", trusted, Verdict::Good},
        {"one byte changed", "\x7E" + bytes.substr(1), signature, trusted, Verdict::BadSignature},
        {"one byte added", bytes + "\n", signature, trusted, Verdict::BadSignature},
        {"cut short", bytes.substr(0, bytes.size() - 1), signature, trusted, Verdict::BadSignature},
        {"the signature changed", bytes, flipped, trusted, Verdict::BadSignature},
        {"another version named", bytes, naming("1.7.1"), trusted, Verdict::BadSignature},
        {"the same version written otherwise", bytes, naming("1.07.0"), trusted, Verdict::BadSignature},
        {"no version named, as before versions were signed", bytes, naming(""), trusted, Verdict::Malformed},
        {"a version that is no version", bytes, naming("1.7.0-rc1"), trusted, Verdict::Malformed},
        {"signed by a stranger", bytes, strangersSignature, trusted, Verdict::OtherKey},
        {"the stranger's key trusted instead", bytes, signature, stranger.publicKey, Verdict::OtherKey},
        {"an empty .sig", bytes, "", trusted, Verdict::Malformed},
        {"an error page as .sig", bytes, "<html>404 Not Found</html>", trusted, Verdict::Malformed},
        {"another algorithm", bytes, "chengyue-sign rsa" + signature.substr(21), trusted, Verdict::Malformed},
        {"a signature too short", bytes, signature.substr(0, signature.size() - 3) + "\n", trusted, Verdict::Malformed},
        {"a word too many", bytes, signature + " more\n", trusted, Verdict::Malformed},
        {"a .sig larger than any signature", bytes, signature + std::string(2000, ' '), trusted, Verdict::Malformed},
        {"no file", "(none)", signature, trusted, Verdict::Unreadable},
        {"no key built in", bytes, signature, "", Verdict::Unreadable},
        {"a secret key in place of the public one", bytes, signature, files::read(CHENGYUE_TEST_KEY ".key").value_or(""),
         Verdict::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files::remove(program);
        if (c.content != "(none)") files::writeWhole(program, c.content);
        EXPECT_EQ(releasesignature::verifyFile(c.key, program, c.signature), c.want);
    }
}

TEST(ReleaseSignature, KeysAreEd25519AndTellTheirId) {
    const auto pair = releasesignature::generateKeyPair();
    EXPECT_EQ(pair.secretKey.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(pair.publicKey.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    const std::string id = releasesignature::keyId(pair.publicKey);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_NE(id, releasesignature::keyId(releasesignature::generateKeyPair().publicKey));
    EXPECT_THROW(releasesignature::keyId("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), std::runtime_error);
    EXPECT_THROW(releasesignature::signFile(pair.publicKey, CHENGYUE_TEST_KEY ".pub", "1.7.0"), std::runtime_error);
    EXPECT_THROW(releasesignature::signFile(pair.secretKey, "/nonexistent/file", "1.7.0"), std::runtime_error);
    EXPECT_THROW(releasesignature::signFile(pair.secretKey, CHENGYUE_TEST_KEY ".pub", "v1.7"), std::runtime_error);
}

TEST(ReleaseSignature, SignatureFileIsOneLineNamingVersionAndKey) {
    ScratchFolder dir;
    files::writeWhole(dir.path() + "chengyue.zip", "program");
    const std::string signature = signedWithTestKey(dir.path() + "chengyue.zip", "1.10.0");
    const std::string keyId = releasesignature::keyId(testPublicKey());
    EXPECT_EQ(signature.substr(0, signature.size() - 129), "chengyue-sign ed25519 1.10.0 " + keyId + " ");
    EXPECT_EQ(signature.find('\n'), signature.size() - 1);
    const auto fields = releasesignature::readSignatureFile(signature);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->version, "1.10.0");
    EXPECT_EQ(fields->keyId, keyId);
}

TEST(ReleaseVersion, LaterByItsNumbersAndNeverWhenUnreadable) {
    struct Case { const char* candidate; const char* current; bool newer; };
    const Case cases[] = {
        {"1.10.0", "1.9.2", true},    // by number, not by text
        {"1.9.2", "1.10.0", false},
        {"2.0", "1.99.99", true},
        {"1.5.4", "1.5.3", true},
        {"1.5.3.1", "1.5.3", true},
        {"1.5.3", "1.5.3", false},    // the same release again
        {"1.5.3.0", "1.5.3", false},  // the same, with a number more
        {"1.5", "1.5.0", false},
        {"01.6", "1.5.3", true},
        {"1.4.9", "1.5.3", false},
        {"999999999", "1", true},
        {"", "1.5.3", false},
        {"2.0", "", false},
        {"2.0-beta", "1.5.3", false},
        {"v2.0", "1.5.3", false},
        {"2..0", "1.5.3", false},
        {"2.0.", "1.5.3", false},
        {".2", "1.5.3", false},
        {" 2.0", "1.5.3", false},
        {"2.0\n", "1.5.3", false},
        {"+2", "1.5.3", false},
        {"1000000000", "1.5.3", false},  // a number of ten digits
        {"4294967297", "1.5.3", false},  // would wrap to 1 in 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " over " + c.current);
        EXPECT_EQ(releasesignature::isNewerVersion(c.candidate, c.current), c.newer);
    }
    // The signature file stays short: a version is at most 64 characters.
    std::string longest;
    while (longest.size() < 62) longest += "1.";
    longest += "12";
    ASSERT_EQ(longest.size(), releasesignature::kMaxVersionLength);
    EXPECT_TRUE(releasesignature::parseVersion(longest));
    EXPECT_FALSE(releasesignature::parseVersion(longest + "3"));
}

TEST(ReleaseSignature, TheProgramTrustsTheKeyItWasBuiltWith) {
    OnlineInstall in;
    AppContext ctx;
    ctx.host = &in.host;
    ASSERT_TRUE(FormCreate(ctx, in.program(), "x"));
    EXPECT_EQ(ctx.releaseKey, builtInReleaseKey());
    EXPECT_EQ(ctx.releaseKey, files::read(CHENGYUE_RELEASE_PUBLIC_KEY).value_or("(no key file)"));
    EXPECT_NO_THROW(releasesignature::keyId(ctx.releaseKey));
}
