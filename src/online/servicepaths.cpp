// The service host, chosen in one place, and the fields of its replies.
#include "online/servicepaths.h"

#include "base/bytes.h"
#include "base/inifile.h"

#include <cstdlib>

std::string serviceHost(const std::string& iniFile) {
    std::string host;
    // A set but blank CHENGYUE_SERVER trims to empty, so the settings file is still consulted.
    if (const char* env = std::getenv("CHENGYUE_SERVER")) host = bytes::trim(env);
    if (host.empty()) host = bytes::trim(readinifile(iniFile, "SOFTPZ", "server", ""));
    if (bytes::lowerAscii(host.substr(0, 7)) == "http://") host = host.substr(7);
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host.empty() ? kDefaultServiceHost : host;
}

std::string serviceUrl(const std::string& iniFile, const std::string& path) {
    return "http://" + serviceHost(iniFile) + path;
}

std::string getreplyfield(const std::string& tag, const std::string& reply) {
    if (tag.empty()) return std::string();
    const size_t at = reply.find(tag);
    if (at == std::string::npos) return std::string();
    const size_t from = at + tag.size();
    // For example, tag "!=!softpath!=!" in "x!=!softpath!=!a.zip!=!bookver!=!2" gives "a.zip",
    // since the field stops at the next "!=!".
    const size_t end = reply.find("!=!", from);
    return reply.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
