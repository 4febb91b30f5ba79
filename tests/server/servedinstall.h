// chengyue-server with a data folder of its own, and a program installed beside it that
// talks to it: the setting of the online update tests.
#pragma once

#include "base/inifile.h"

#include "loopback.h"
#include "onlinesetup.h"

#include <filesystem>
#include <memory>
#include <string>

struct Served {
    loopback::TempDir data;
    std::unique_ptr<loopback::ServerProcess> server;
    std::unique_ptr<OnlineInstall> in;

    Served() {
        std::filesystem::create_directories(data.path() / "softupdate" / "files");
        std::filesystem::create_directories(data.path() / "updatepz");
        server = std::make_unique<loopback::ServerProcess>(data.str());
        in = std::make_unique<OnlineInstall>(host());
        in->ctx.http.resolver = loopback::loopbackOnly;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    // The software check's reply; "{server}" stands for this server.
    void reply(const std::string& gbkText) { loopback::writeFile(data.path() / "softupdate" / "softup.txt", gbkText); }
    // A program file for download with its signature beside it, made with the test key for
    // release `version`.
    void serveFile(const std::string& name, const std::string& bytes, const std::string& version) {
        serveUnsigned(name, bytes);
        serveUnsigned(name + ".sig", signedWithTestKey(downloads() + name, version));
    }
    // The signature of `signedBytes` as release `version`, made with the test key, as the
    // one beside `name`.
    void serveSignatureOf(const std::string& name, const std::string& signedBytes, const std::string& version) {
        const std::string scratch = data.str() + "signed-bytes";
        loopback::writeFile(scratch, signedBytes);
        serveUnsigned(name + ".sig", signedWithTestKey(scratch, version));
    }
    void serveUnsigned(const std::string& name, const std::string& bytes) {
        loopback::writeFile(data.path() / "softupdate" / "files" / name, bytes);
    }
    // The download folder, with a trailing "/".
    std::string downloads() const { return (data.path() / "softupdate" / "files").string() + "/"; }
    void offerDownload(const std::string& name, const std::string& version) {
        reply("!=!softpath!=!http://{server}/dudadavod/softupdate/files/" + name + "!=!bookver!=!" + version);
    }
    std::string uptime() const { return readinifile(in->iniFile(), "softup", "uptime", "(none)"); }
};
