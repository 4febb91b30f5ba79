// The service's routes (cpp-httplib) answering the complete requests the connection loop
// collected: the library parses, routes and writes each reply into memory.
#include "serviceexchange.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// The request read from memory, the reply written to memory.
class MemoryStream : public httplib::Stream {
public:
    explicit MemoryStream(const ClientRequest& request) : m_request(request) {}

    bool is_readable() const override { return m_read < m_request.bytes.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, m_request.bytes.size() - m_read);
        std::memcpy(ptr, m_request.bytes.data() + m_read, n);
        m_read += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        m_reply.append(ptr, size);
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_request.address;
        port = m_request.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_request.localAddress;
        port = m_request.localPort;
    }
    // No socket of its own; 0 passes the library's check for descriptors select() can take.
    socket_t socket() const override { return 0; }

    std::string& reply() { return m_reply; }

private:
    const ClientRequest& m_request;
    size_t m_read = 0;
    std::string m_reply;
};

// The file body a route attached to the request this thread answers.
thread_local FileSlice* t_fileBody = nullptr;

bool isIpAddress(const std::string& text) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

void sendFileAfterHead(FileSlice file) {
    if (t_fileBody) *t_fileBody = std::move(file);
}

ServerReply ServiceHttp::answer(ClientRequest request) {
    MemoryStream stream(request);
    ServerReply reply;
    t_fileBody = &reply.file;
    bool connectionClosed = false;
    const bool ok = process_request(stream, request.lastOnConnection, connectionClosed, [this](httplib::Request& req) {
        if (!behindProxy) return;
        const std::string client = req.get_header_value("X-Real-IP");
        if (isIpAddress(client)) req.remote_addr = client;
    });
    t_fileBody = nullptr;
    reply.bytes = std::move(stream.reply());
    reply.close = !ok || connectionClosed || request.lastOnConnection;
    return reply;
}
