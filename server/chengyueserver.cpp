// chengyue-server: the service server of the collector, on loopback, answering from a data folder.
#include "app/startup.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/program.h"
#include "base/timestamp.h"
#include "rules/libraryfile.h"
#include "rules/ruledatabase.h"
#include "rules/ruletable.h"

#include "connectionloop.h"
#include "logtext.h"
#include "reportlimits.h"
#include "servedfiles.h"
#include "serviceexchange.h"

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: chengyue-server [--port N] [--data DIR] [--state DIR] [--userdb FILE]\n"
    "                       [--reports-max BYTES] [--behind-proxy]\n"
    "       chengyue-server --help | --version\n"
    "The service server of the collector, with a demo site, on this machine only.\n"
    "  --port N       port on 127.0.0.1 (default 8765; 0 picks a free one)\n"
    "  --data DIR     data folder, only read (default: the demo data installed with the server)\n"
    "  --state DIR    folder the server writes: reports.log, and a relative --userdb\n"
    "                 (default: $XDG_STATE_HOME/chengyue-server, or ~/.local/state/chengyue-server)\n"
    "  --userdb FILE  SQLite user-rules database that stores every rule report as a row\n"
    "                 (created with its table vkwebtab when missing)\n"
    "  --reports-max BYTES  size at which reports.log is rotated (default 16 MB; 4 older kept)\n"
    "  --behind-proxy every client comes through a front server on this machine that names\n"
    "                 it in X-Real-IP (see server/deploy/)\n";

std::mutex g_outputLock;  // request log lines and report lines from several workers

// Every file the server reads lies in the data folder; set once at start-up.
std::optional<DataFolder> g_dataFolder;

// Reports one client may send: ten at once, then one a minute.
ReportRate g_reportRate(10, std::chrono::seconds(60));
size_t g_reportLogMax = size_t(16) << 20;
const int kReportLogsKept = 4;

// A kept connection waits this long for its next request, and serves this many at most.
const int kKeepAliveSeconds = 1;
const int kRequestsPerConnection = 1000;

std::string timestamp() { return localTimestamp(std::time(nullptr)); }

std::optional<std::string> readFile(const fs::path& path) {
    return g_dataFolder ? g_dataFolder->read(path) : std::nullopt;
}

// A file of the data folder as the reply; 404 when it is missing. Ranges and HEAD are
// answered by the library from the content set here.
void replyWithFile(httplib::Response& res, const fs::path& path, const char* contentType) {
    const auto data = readFile(path);
    if (!data) {
        res.status = 404;
        return;
    }
    res.set_content(*data, contentType);
}

// Every "{server}" of a text of the data folder turned into a host and port, so shipped
// lists and rules name this server wherever it runs.
std::string withServerMark(std::string text, const std::string& hostAndPort) {
    const std::string mark = "{server}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + hostAndPort.size()))
        text.replace(at, mark.size(), hostAndPort);
    return text;
}

// A Host header that can only be a host and port: letters, digits, ".", "-", ":" and the
// brackets of an IPv6 address. Anything else would be written into the reply as it came.
bool plainHostAndPort(const std::string& host) {
    return !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

// A reply text with "{server}" turned into the address the request reached: its Host
// header when that is a plain host and port, else the server's own address.
std::string withServerAddress(std::string text, const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    if (!plainHostAndPort(host)) host = req.local_addr + ":" + std::to_string(req.local_port);
    return withServerMark(std::move(text), host);
}

// A reply text of the data folder, or 404 when it is missing.
void replyWithText(httplib::Response& res, const httplib::Request& req, const fs::path& path) {
    const auto text = readFile(path);
    if (!text) {
        res.status = 404;
        return;
    }
    res.set_content(withServerAddress(*text, req), "text/html");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes turned back into bytes; "+" stays, as the collector sends a blank as %20.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fields of a rule report in the order sent, decoded to the bytes the collector
// meant (GBK for Chinese text).
std::vector<std::pair<std::string, std::string>> reportFields(const httplib::Request& req) {
    std::vector<std::pair<std::string, std::string>> fields;
    const auto mark = req.target.find('?');
    const std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string field = query.substr(start, end - start);
        start = end + 1;
        if (field.empty()) continue;
        const auto eq = field.find('=');
        fields.emplace_back(percentDecode(field.substr(0, eq)),
                            eq == std::string::npos ? std::string() : percentDecode(field.substr(eq + 1)));
    }
    return fields;
}

// The rule report as one line: time, then every field.
std::string reportLine(const httplib::Request& req) {
    std::string line = timestamp();
    for (const auto& [key, value] : reportFields(req)) line += "\t" + escapeLogText(key) + "=" + escapeLogText(value);
    return line + "\n";
}

bool appendLine(const fs::path& path, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    rotateReportLog(path, line.size(), g_reportLogMax, kReportLogsKept);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
    out.flush();
    return bool(out);
}

// The report keys and the columns of the user-rules table they fill.
const std::pair<const char*, const char*> kReportColumns[] = {
    {"webbz", "webbz"},     {"webadd", "webadd"},   {"use", "username"},   {"bt1", "btbzstart"},
    {"bt2", "btbzend"},     {"bt3", "btbzhave"},    {"bt4", "btbznohave"}, {"nl1", "nlbzstart"},
    {"nl2", "nlbzend"},     {"nl3", "nlbzhave"},    {"nl4", "nlbznohave"}, {"nos", "noscript"},
    {"noi", "noiframe"},    {"nol", "nolink"},      {"shw", "showlinkweb"},
};

// Stores a rule report as a row of the user-rules database, not yet looked at (mark "0").
bool storeReportRow(const fs::path& userDb, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<std::pair<std::string, std::string>> row;  // column, GBK value
    for (const auto& [key, column] : kReportColumns) {
        const std::string* value = nullptr;  // a key sent twice counts with its last value
        for (const auto& field : fields)
            if (field.first == key) value = &field.second;
        if (value) row.emplace_back(column, *value);
    }
    row.emplace_back("savetime", timestamp());
    row.emplace_back("mark", "0");

    std::lock_guard<std::mutex> lock(g_outputLock);
    try {
        addUserRuleRow(files::fromFsName(userDb.string()), row);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chengyue-server: cannot store the report in %s: %s\n", userDb.c_str(),
                     bytes::gbkToUtf8(e.what()).c_str());
        return false;
    }
}

// A time as "yyyymmddhhmmss" (UTC), the version text of a library: a later time has a later text.
std::string utcStamp(std::time_t time) {
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}

// A file's modification time as a version text.
std::optional<std::string> modificationStamp(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return utcStamp(info.st_mtime);
}

// The demo rule library: a rule table of the data folder with "{server}" standing for this
// server's address, built into a library file once at start-up, so the smart rule finds
// the demo site on whatever port the server runs. Nothing the data folder holds is changed.
struct DemoLibrary {
    std::string bytes;    // the library file as served for "gzpzfile"
    std::string version;  // its version text: the build time, so each start is fetched anew
};

// A library file of the data folder ("gzpzfile" placed by a maintainer) takes precedence.
bool libraryPlaced(const fs::path& updatepz) {
    std::error_code ec;
    return fs::is_regular_file(updatepz / "gzpzfile", ec);
}

// The demo library for the address; nothing without a table, or with a message when the
// table is refused.
std::optional<DemoLibrary> buildDemoLibrary(const fs::path& table, const std::string& hostAndPort) {
    const auto text = readFile(table);
    if (!text) return std::nullopt;
    try {
        return DemoLibrary{libraryfile::libraryFileBytes(parseRuleTable(withServerMark(*text, hostAndPort))),
                           utcStamp(std::time(nullptr))};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chengyue-server: %s: %s; no demo rule library\n", table.c_str(),
                     bytes::gbkToUtf8(e.what()).c_str());
        return std::nullopt;
    }
}

// The version list: updatepz/pzversion as it is. The library offered as "gzpzfile" is added
// when the list does not name it: a library placed in updatepz/ (as the maintainer
// generated it) with its modification time as version, so each newer library changes the
// line and every collector fetches it; else the demo library with its build time. Nothing
// (404) without a list or a library.
std::optional<std::string> versionListReply(const fs::path& updatepz, const std::optional<DemoLibrary>& demo) {
    const auto list = readFile(updatepz / "pzversion");
    const auto stamp = libraryPlaced(updatepz) ? modificationStamp(updatepz / "gzpzfile")
                       : demo                  ? std::optional<std::string>(demo->version)
                                               : std::nullopt;
    if (!stamp) return list;
    std::string reply = list && !list->empty() ? *list : "version\r\n";
    size_t start = reply.find_first_of("\r\n");  // the header line is never a file line
    while (start != std::string::npos) {
        start = reply.find_first_not_of("\r\n", start);
        if (start == std::string::npos) break;
        if (reply.compare(start, 9, "gzpzfile ") == 0) return reply;
        start = reply.find_first_of("\r\n", start);
    }
    if (!reply.empty() && reply.back() != '\n' && reply.back() != '\r') reply += "\r\n";
    return reply + "gzpzfile " + *stamp + "\r\n";
}

void addRoutes(httplib::Server& server, const fs::path& data, const fs::path& reportLog, const fs::path& userDb,
               const std::optional<DemoLibrary>& demo) {
    server.Get("/dudadavod/updatepz/pzversion.asp", [data, demo](const httplib::Request&, httplib::Response& res) {
        if (const auto list = versionListReply(data / "updatepz", demo))
            res.set_content(*list, "text/plain");
        else
            res.status = 404;
    });
    server.Get(R"(/dudadavod/updatepz/([A-Za-z0-9_.-]+)\.zip)", [data, demo](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        if (name.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        if (name == "gzpzfile" && demo && !libraryPlaced(data / "updatepz")) {
            res.set_content(demo->bytes, "application/octet-stream");
            return;
        }
        replyWithFile(res, data / "updatepz" / name, "application/octet-stream");
    });
    server.Get("/dudadavod/getadd/vkput.asp", [reportLog, userDb](const httplib::Request& req, httplib::Response& res) {
        if (!g_reportRate.allow(req.remote_addr)) {
            res.status = 429;
            res.set_header("Retry-After", std::to_string(g_reportRate.interval().count()));
            return;
        }
        bool kept = appendLine(reportLog, reportLine(req));
        if (!userDb.empty()) kept = storeReportRow(userDb, reportFields(req)) && kept;
        if (!kept) res.status = 500;
    });
    server.Get("/dudadavod/softupdate/softup.asp", [data](const httplib::Request& req, httplib::Response& res) {
        // No reply file means nothing new to offer.
        res.set_content(withServerAddress(readFile(data / "softupdate" / "softup.txt").value_or(""), req), "text/html");
    });
    server.Get("/dudadavod/getadd/vkgetadd.asp", [data](const httplib::Request& req, httplib::Response& res) {
        replyWithText(res, req, data / "getadd" / "vkgetadd.txt");
    });
    server.Get("/dudadavod/btweb/btweb.asp", [data](const httplib::Request& req, httplib::Response& res) {
        replyWithText(res, req, data / "btweb" / "btweb.htm");
    });
}

// One line of the request log; what the client sent is escaped.
void logLine(const std::string& address, int port, const std::string& method, const std::string& target, int status,
             size_t bodyBytes) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::printf("%s %s:%d %s %s %d %zu\n", timestamp().c_str(), escapeLogText(address).c_str(), port,
                escapeLogText(method).c_str(), escapeLogText(target).c_str(), status, bodyBytes);
    std::fflush(stdout);
}

void logRequest(const httplib::Request& req, const httplib::Response& res) {
    // A file sent from disk has no body in memory; its length is in the header.
    const size_t bodyBytes = res.body.empty() ? std::strtoull(res.get_header_value("Content-Length").c_str(), nullptr, 10)
                                              : res.body.size();
    logLine(req.remote_addr, req.remote_port, req.method, req.target, res.status, bodyBytes);
}

// The folder the server writes: given, or the user's XDG state folder.
fs::path defaultStateFolder() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome && *stateHome == '/') return fs::path(stateHome) / "chengyue-server";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "state" / "chengyue-server";
}

// The data folder when --data names none: the one installed with the server
// ("<prefix>/share/chengyue/server/"), else the link to the sources' server/data that the
// build puts beside a server in the build tree.
fs::path defaultDataFolder() {
    const std::string programFolder = files::folderOf(runningProgramPath(nullptr));
    const std::string installed = program::installedDataFolder(programFolder);
    return files::fsName(installed.empty() ? programFolder + "server-data" : installed + "server");
}

}  // namespace

int main(int argc, char** argv) {
    if (program::answersHelpOrVersion(argc, argv, "chengyue-server", kUsage)) return 0;

    int port = 8765;
    fs::path data = defaultDataFolder();
    fs::path state;  // none given: the XDG state folder
    fs::path userDb;  // none: reports go only to reports.log
    bool behindProxy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::cerr << "chengyue-server: bad port " << argv[i] << "\n";
                return 2;
            }
            port = int(value);
        } else if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (arg == "--state" && i + 1 < argc) {
            state = argv[++i];
        } else if (arg == "--userdb" && i + 1 < argc) {
            userDb = argv[++i];
        } else if (arg == "--reports-max" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0' || value < 1024) {
                std::cerr << "chengyue-server: bad size " << argv[i] << " (at least 1024 bytes)\n";
                return 2;
            }
            g_reportLogMax = size_t(value);
        } else if (arg == "--behind-proxy") {
            behindProxy = true;
        } else {
            std::cerr << kUsage;
            return arg == "--help" ? 0 : 2;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(data, ec)) {
        std::cerr << "chengyue-server: no data folder " << data << "\n";
        return 2;
    }
    g_dataFolder.emplace(data);
    if (state.empty()) state = defaultStateFolder();
    const fs::path realData = fs::weakly_canonical(data, ec), realState = fs::weakly_canonical(state, ec);
    if (realState == realData || realState.string().starts_with(realData.string() + "/")) {
        std::cerr << "chengyue-server: the state folder " << state << " lies in the data folder, which is only read\n";
        return 2;
    }
    if (!fs::is_directory(state, ec)) {
        fs::create_directories(state, ec);
        // Reports name their senders: the folder is for its owner alone.
        if (!ec) fs::permissions(state, fs::perms::owner_all, ec);
        if (ec) {
            std::cerr << "chengyue-server: cannot create the state folder " << state << ": " << ec.message() << "\n";
            return 2;
        }
    }
    if (!userDb.empty() && userDb.is_relative()) userDb = state / userDb;

    // The signals are taken by sigwait below, never by a handler in a worker.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ServiceHttp service;
    service.behindProxy = behindProxy;
    service.set_logger(logRequest);
    // A short wait for the next request on a kept connection lets a stop end quickly.
    service.set_keep_alive_max_count(kRequestsPerConnection);  // both only name them in the reply
    service.set_keep_alive_timeout(kKeepAliveSeconds);

    ConnectionSettings settings;
    settings.requestsPerConnection = kRequestsPerConnection;
    settings.keepAlive = std::chrono::seconds(kKeepAliveSeconds);
    // Behind a front server every connection comes from it; it caps each client itself.
    if (behindProxy) settings.connectionsPerAddress = 0;
    ConnectionLoop loop(settings, [&service](ClientRequest request) { return service.answer(std::move(request)); });
    loop.onRefusal = [](const Refusal& r) { logLine(r.address, r.port, r.method, r.target, r.status, 0); };

    const char* const host = "127.0.0.1";
    const int taken = loop.listen(host, port);
    if (taken <= 0) {
        std::cerr << "chengyue-server: cannot bind to " << host << ":" << port << "\n";
        return 1;
    }
    port = taken;
    // The routes come after the bind: the demo library is built for the port actually taken.
    addRoutes(service, data, state / "reports.log", userDb,
              buildDemoLibrary(data / "updatepz" / "gzpzfile.tsv", std::string(host) + ":" + std::to_string(port)));
    // Folders served as they are, with HEAD and a byte range; a missing folder answers 404.
    const ServedFolders folders(*g_dataFolder, {{"/dudadavod/vkwebhelp", "vkwebhelp"},
                                                {"/dudadavod/softupdate/files", "softupdate/files"},
                                                {"/demo", "demo"}});
    service.set_pre_routing_handler([&folders](const httplib::Request& req, httplib::Response& res) {
        if (hasControlBytes(req.path)) {
            res.status = 400;
            return httplib::Server::HandlerResponse::Handled;
        }
        return folders.serve(req, res) ? httplib::Server::HandlerResponse::Handled
                                       : httplib::Server::HandlerResponse::Unhandled;
    });
    std::printf("listening on %s:%d\n", host, port);
    std::fflush(stdout);

    std::thread worker([&loop] {
        if (!loop.run()) std::cerr << "chengyue-server: the connection loop failed\n";
        ::kill(::getpid(), SIGTERM);  // wakes the main thread if the loop ends by itself
    });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    loop.stop();
    worker.join();
    std::printf("stopped\n");
    return 0;
}
