// A program installed in a scratch folder for the online tests: its settings and
// temporary folders there too, a recording host, and the start-up hooks connected.
#pragma once

#include "app/startup.h"
#include "base/files.h"
#include "online/releasesignature.h"
#include "online/softwareupdate.h"
#include "rules/libraryfile.h"
#include "state/appcontext.h"

#include "fakehost.h"
#include "scopedenv.h"
#include "scratchfolder.h"

#include <cstdlib>
#include <optional>
#include <string>

// The test key pair the build made (CHENGYUE_TEST_KEY): the public key the installs trust,
// and the signature file text of a file signed with the secret key as release `version`.
inline std::string testPublicKey() { return files::read(CHENGYUE_TEST_KEY ".pub").value_or(""); }
inline std::string signedWithTestKey(const std::string& gbkPath, const std::string& version) {
    return releasesignature::signFile(files::read(CHENGYUE_TEST_KEY ".key").value_or(""), gbkPath, version);
}

// A rule library file of one rule with the site mark `webbz`.
inline std::string libraryFileOf(const std::string& webbz) {
    SiteRule rule;
    rule.webbz = webbz;
    return libraryfile::libraryFileBytes({rule});
}

struct OnlineInstall {
    ScratchFolder dir;
    std::string configHome = dir.path() + "config";
    std::string tmpHome = dir.path() + "tmp";
    std::string dataHome = dir.path() + "data";
    ScopedEnv config{"XDG_CONFIG_HOME", &configHome};
    ScopedEnv data{"XDG_DATA_HOME", &dataHome};
    ScopedEnv tmp{"TMPDIR", &tmpHome};
    ScopedEnv server;
    FakeHost host;
    AppContext ctx;

    // `serverHost` is what CHENGYUE_SERVER names ("127.0.0.1:PORT").
    explicit OnlineInstall(const std::string& serverHost = "127.0.0.1:1") : server("CHENGYUE_SERVER", &serverHost) {
        files::makeDirs(app() + "inifile/");
        files::writeWhole(program(), "#!/bin/sh\n", 0755);
        ctx.host = &host;
        ctx.folders = makeFolders(program());
        ctx.folders.windowClassName = "\"" + program() + "\"";
        ctx.releaseKey = testPublicKey();
        connectUpgradePanel(ctx);
    }
    std::string app() const { return dir.path() + "app/"; }
    std::string program() const { return app() + "chengyue"; }
    std::string iniFile() const { return dir.path() + "config/vaveva/vkwebdatapz.ini"; }
    std::string read(const std::string& name) const { return files::read(app() + name).value_or("(missing)"); }
};
