// chengyue-server: the service server of the collector, on loopback, answering from a data folder.
#include "app/startup.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/program.h"
#include "base/timestamp.h"
#include "rules/libraryfile.h"
#include "rules/ruledatabase.h"
#include "rules/ruletable.h"

#include <httplib.h>
#include <sys/stat.h>

#include <cerrno>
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
    "usage: chengyue-server [--port N] [--data DIR] [--userdb FILE]\n"
    "       chengyue-server --help | --version\n"
    "The service server of the collector, with a demo site, on this machine only.\n"
    "  --port N       port on 127.0.0.1 (default 8765; 0 picks a free one)\n"
    "  --data DIR     data folder (default: the demo data installed with the server)\n"
    "  --userdb FILE  SQLite user-rules database that stores every rule report as a row\n"
    "                 (created with its table vkwebtab when missing)\n";

std::mutex g_outputLock;  // request log lines and report lines from several workers

std::string timestamp() { return localTimestamp(std::time(nullptr)); }

std::optional<std::string> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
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

// A reply text with "{server}" turned into the address the request reached.
std::string withServerAddress(std::string text, const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = req.local_addr + ":" + std::to_string(req.local_port);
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

// Keeps one report on one line whatever the values hold.
std::string escapeValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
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
    for (const auto& [key, value] : reportFields(req)) line += "\t" + escapeValue(key) + "=" + escapeValue(value);
    return line + "\n";
}

bool appendLine(const fs::path& path, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputLock);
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

void addRoutes(httplib::Server& server, const fs::path& data, const fs::path& userDb,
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
    server.Get("/dudadavod/getadd/vkput.asp", [data, userDb](const httplib::Request& req, httplib::Response& res) {
        bool kept = appendLine(data / "reports.log", reportLine(req));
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
    // Folders served as they are, with HEAD and byte ranges; a missing folder answers 404.
    const std::pair<const char*, fs::path> folders[] = {
        {"/dudadavod/vkwebhelp", data / "vkwebhelp"},
        {"/dudadavod/softupdate/files", data / "softupdate" / "files"},
        {"/demo", data / "demo"},
    };
    for (const auto& [mountPoint, folder] : folders) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) server.set_mount_point(mountPoint, folder.string());
    }
    server.set_file_extension_and_mimetype_mapping("exe", "application/octet-stream");
}

void logRequest(const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::printf("%s %s:%d %s %s %d %zu\n", timestamp().c_str(), req.remote_addr.c_str(), req.remote_port,
                req.method.c_str(), req.target.c_str(), res.status, res.body.size());
    std::fflush(stdout);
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
    fs::path userDb;  // none: reports go only to reports.log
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
        } else if (arg == "--userdb" && i + 1 < argc) {
            userDb = argv[++i];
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

    // The signals are taken by sigwait below, never by a handler in a worker.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    server.set_logger(logRequest);
    server.set_keep_alive_max_count(1000);
    // A short wait for the next request on a kept connection lets a stop end quickly.
    server.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this each reply waits for a delayed ACK.
    server.set_tcp_nodelay(true);

    const char* const host = "127.0.0.1";
    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port <= 0) {
            std::cerr << "chengyue-server: cannot bind to " << host << "\n";
            return 1;
        }
    } else if (!server.bind_to_port(host, port)) {
        std::cerr << "chengyue-server: cannot bind to " << host << ":" << port << "\n";
        return 1;
    }
    // The routes come after the bind: the demo library is built for the port actually taken.
    addRoutes(server, data, userDb, buildDemoLibrary(data / "updatepz" / "gzpzfile.tsv", std::string(host) + ":" + std::to_string(port)));
    std::printf("listening on %s:%d\n", host, port);
    std::fflush(stdout);

    std::thread worker([&server] {
        server.listen_after_bind();
        ::kill(::getpid(), SIGTERM);  // wakes the main thread if listening ends by itself
    });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    worker.join();
    std::printf("stopped\n");
    return 0;
}
