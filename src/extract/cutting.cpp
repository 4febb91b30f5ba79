// Marker cutting.
#include "extract/cutting.h"

#include "app/appcontext.h"

std::string getblockstr(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string&, bool) {
    return {};
}
std::string gettagstr(const std::string&, size_t) { return {}; }
std::string clwebstr(AppContext&, const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                     int, const std::string&) {
    return "no";
}
