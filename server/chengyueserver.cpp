// chengyue-server: the service server of the collector, on loopback, answering from a data folder.
#include <httplib.h>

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

#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: chengyue-server [--port N] [--data DIR]\n"
    "  --port N   port on 127.0.0.1 (default 8765; 0 picks a free one)\n"
    "  --data DIR data folder (default: server/data beside the sources)\n";

std::mutex g_outputLock;  // request log lines and report lines from several workers

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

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

// A reply text from the data folder with "{server}" turned into the address the
// request reached (host and port), so shipped lists name this server wherever it runs.
std::string withServerAddress(std::string text, const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = req.local_addr + ":" + std::to_string(req.local_port);
    const std::string mark = "{server}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + host.size()))
        text.replace(at, mark.size(), host);
    return text;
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

// The rule report as one line: time, then every field of the query in the order sent,
// decoded to the bytes the collector meant (GBK for Chinese text).
std::string reportLine(const httplib::Request& req) {
    std::string line = timestamp();
    const auto mark = req.target.find('?');
    const std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
    size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string field = query.substr(start, end - start);
        const auto eq = field.find('=');
        const std::string key = percentDecode(field.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : percentDecode(field.substr(eq + 1));
        line += "\t" + escapeValue(key) + "=" + escapeValue(value);
        start = end + 1;
    }
    return line + "\n";
}

bool appendLine(const fs::path& path, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
    out.flush();
    return bool(out);
}

void addRoutes(httplib::Server& server, const fs::path& data) {
    server.Get("/dudadavod/updatepz/pzversion.asp", [data](const httplib::Request&, httplib::Response& res) {
        replyWithFile(res, data / "updatepz" / "pzversion", "text/plain");
    });
    server.Get(R"(/dudadavod/updatepz/([A-Za-z0-9_.-]+)\.zip)", [data](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        if (name.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        replyWithFile(res, data / "updatepz" / name, "application/octet-stream");
    });
    server.Get("/dudadavod/getadd/vkput.asp", [data](const httplib::Request& req, httplib::Response& res) {
        if (!appendLine(data / "reports.log", reportLine(req))) res.status = 500;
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

}  // namespace

int main(int argc, char** argv) {
    int port = 8765;
    fs::path data = fs::path(CHENGYUE_SERVER_DATA);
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
    addRoutes(server, data);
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
