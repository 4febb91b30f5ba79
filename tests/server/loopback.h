// Test servers on 127.0.0.1: chengyue-server as a child process, cpp-httplib in process,
// and a raw socket server whose replies a test writes byte for byte.
#pragma once

#include "net/httpclient.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace loopback {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "chengyue-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    std::string str() const { return m_path.string() + "/"; }

private:
    fs::path m_path;
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The message of the HttpError a request raises, or "(no error)".
inline std::string errorOf(const std::function<void()>& request) {
    try {
        request();
    } catch (const HttpError& e) {
        return e.what();
    }
    return "(no error)";
}

// Bytes that are not text: every value 0..255 occurs, NUL and CR LF included.
inline std::string binaryBlob(size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}

// A program of the build started with its standard output on a pipe, read line by line;
// it ends with the test program, also when a test crashes.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args, int deathSignal = SIGTERM) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, deathSignal);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_output = ::fdopen(out[0], "r");
    }
    ~ChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output) std::fclose(m_output);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of its standard output, without its line end; nothing at the end.
    std::optional<std::string> line() {
        char buffer[8192];
        if (!m_output || !std::fgets(buffer, sizeof buffer, m_output)) return std::nullopt;
        std::string text = buffer;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    void signal(int number) {
        if (m_pid > 0) ::kill(m_pid, number);
    }
    // Waits for its end: the exit code, or 128 + the signal that ended it.
    int wait() {
        if (m_pid <= 0) return m_status;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::FILE* m_output = nullptr;
};

// chengyue-server started on a free port with a data folder and a state folder of its own
// (its report log), so nothing a run of ./run.sh left behind is seen; stopped with SIGTERM.
class ServerProcess {
public:
    // `extraArgs` follow the port, the data folder and the state folder on the command line;
    // without `scratchState` the server picks its state folder itself.
    explicit ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs = {},
                           bool scratchState = true)
        : m_process(arguments(dataDir, scratchState ? m_state.path().string() : "", extraArgs)) {
        const std::string first = readLine();
        const auto colon = first.rfind(':');
        if (first.rfind("listening on 127.0.0.1:", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("chengyue-server did not start: " + first);
        m_port = std::stoi(first.substr(colon + 1));
    }

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The folder the server writes: reports.log, a relative --userdb.
    const fs::path& state() const { return m_state.path(); }

    // One line of the server's standard output, without its line end; empty at the end.
    std::string readLine() { return m_process.line().value_or(""); }

    // Sends SIGTERM and returns the exit status (-1 when it did not end normally).
    int stop() {
        m_process.signal(SIGTERM);
        const int status = m_process.wait();
        return status >= 128 ? -1 : status;
    }
    ~ServerProcess() { stop(); }

private:
    static std::vector<std::string> arguments(const std::string& dataDir, const std::string& stateDir,
                                              const std::vector<std::string>& extraArgs) {
        std::vector<std::string> args = {std::string(CHENGYUE_BUILD_DIR) + "/chengyue-server", "--port", "0", "--data", dataDir};
        if (!stateDir.empty()) args.insert(args.end(), {"--state", stateDir});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }

    TempDir m_state;  // declared before the process, which is given its path
    ChildProcess m_process;
    int m_port = 0;
};

// cpp-httplib in this process, for handlers a test writes in a few lines.
class HttplibServer {
public:
    httplib::Server server;

    // Call after the handlers are added.
    void start() {
        m_port = server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("cannot bind");
        m_thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~HttplibServer() {
        server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_port = 0;
    std::thread m_thread;
};

// A listening socket on 127.0.0.1; the handler gets each connection's request head and
// writes the raw reply itself. Connections are served one after another and closed.
class RawServer {
public:
    using Handler = std::function<void(const std::string& requestHead, int fd, RawServer& self)>;

    explicit RawServer(Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawServer() {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }
    std::string lastHead() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastHead;
    }

    // Sleeps up to `ms`, or less when the server is being stopped.
    void pause(int ms) {
        for (int waited = 0; waited < ms && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool stopping() const { return m_stopping; }

    static bool send(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

private:
    void serve() {
        while (!m_stopping) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lastHead = head;
            }
            ++m_requests;
            m_handler(head, fd, *this);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_lock;
    std::string m_lastHead;
    std::thread m_thread;
};

// Replies that cost more than they are worth: endless 64 KB chunks (bounded by count, and
// until the client hangs up), and headers followed by a byte now and then.
inline RawServer::Handler endlessChunks() {
    return [](const std::string&, int fd, RawServer& self) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        for (int i = 0; i < 4096 && !self.stopping(); ++i)
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
    };
}
inline RawServer::Handler trickle(int bytes, int msBetween) {
    return [=](const std::string&, int fd, RawServer& self) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n");
        for (int i = 0; i < bytes && !self.stopping(); ++i) {
            if (::send(fd, "x", 1, MSG_NOSIGNAL) <= 0) break;
            self.pause(msBetween);
        }
    };
}

// The value of a request header in a raw request head, or empty.
inline std::string headerValue(const std::string& head, const std::string& name) {
    const std::string key = "\r\n" + name + ":";
    auto pos = head.find(key);
    if (pos == std::string::npos) return {};
    pos += key.size();
    while (pos < head.size() && head[pos] == ' ') ++pos;
    return head.substr(pos, head.find("\r\n", pos) - pos);
}

// Resolves 127.0.0.1 only, so no test ever asks the real name service.
inline int loopbackOnly(const std::string& host) { return host == "127.0.0.1" ? 0 : EAI_NONAME; }

}  // namespace loopback
