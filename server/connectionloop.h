// The server's own connection handling: one thread owns every client socket and hands only
// complete requests to a few workers, so slow or idle clients cost a socket, never a worker.
#pragma once

#include "requesthead.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A piece of an open file sent after the reply bytes, straight from the file to the socket.
class FileSlice {
public:
    FileSlice() = default;
    FileSlice(int fd, off_t offset, size_t length) : m_fd(fd), m_offset(offset), m_length(length) {}
    FileSlice(FileSlice&& other) noexcept { *this = std::move(other); }
    FileSlice& operator=(FileSlice&& other) noexcept;
    ~FileSlice();

    bool empty() const { return m_length == 0; }
    int fd() const { return m_fd; }
    off_t& offset() { return m_offset; }
    size_t& length() { return m_length; }

private:
    int m_fd = -1;
    off_t m_offset = 0;
    size_t m_length = 0;
};

// One complete request as a worker gets it.
struct ClientRequest {
    std::string bytes;  // head and body as received (less a refused Range header)
    std::string address;
    int port = 0;
    std::string localAddress;
    int localPort = 0;
    bool lastOnConnection = false;  // the connection closes after this reply
};

struct ServerReply {
    std::string bytes;  // status line, headers and a body held in memory
    FileSlice file;     // a body streamed from a file after `bytes`
    bool close = false;
};

struct ConnectionSettings {
    RequestLimits request;
    std::chrono::milliseconds keepAlive{1000};       // waiting for a request's first byte
    std::chrono::milliseconds requestTime{10000};    // from a request's first byte to its last
    std::chrono::milliseconds writeStall{5000};      // a reply making no progress
    std::chrono::milliseconds linger{1000};          // reading what follows a refused request
    size_t requestsPerConnection = 1000;
    size_t connectionsPerAddress = 64;  // 0: no cap (every client arrives through a front server)
    size_t connections = 4096;
    size_t replyBudget = size_t(24) << 20;  // reply bytes held in memory for all clients together
    int workers = 4;
};

// A request the loop answered itself, without a worker: what it refused and why.
struct Refusal {
    std::string address;
    int port = 0;
    std::string method, target;  // empty when the request line never came whole
    int status = 0;
};

class ConnectionLoop {
public:
    using Handler = std::function<ServerReply(ClientRequest)>;

    ConnectionLoop(ConnectionSettings settings, Handler handler);
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    // Listens on `host`:`port` (0: a free port); the port taken, or -1.
    int listen(const std::string& host, int port);
    // Serves until stop(); returns false when the loop could not run.
    bool run();
    // From any thread.
    void stop();

    std::function<void(const Refusal&)> onRefusal;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
