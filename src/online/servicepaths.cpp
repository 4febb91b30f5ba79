// The service host, chosen in one place.
#include "online/servicepaths.h"

#include "app/bytes.h"
#include "app/inifile.h"

#include <cstdlib>

std::string serviceHost(const std::string& iniFile) {
    std::string host;
    if (const char* env = std::getenv("CHENGYUE_SERVER")) host = bytes::trim(env);
    if (host.empty()) host = bytes::trim(readinifile(iniFile, "SOFTPZ", "server", ""));
    if (bytes::lowerAscii(host.substr(0, 7)) == "http://") host = host.substr(7);
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host.empty() ? kDefaultServiceHost : host;
}

std::string serviceUrl(const std::string& iniFile, const std::string& path) {
    return "http://" + serviceHost(iniFile) + path;
}
