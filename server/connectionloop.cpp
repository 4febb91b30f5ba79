// The server's own connection handling: one thread owns every client socket and hands only
// complete requests to a few workers, so slow or idle clients cost a socket, never a worker.
#include "connectionloop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Closes the descriptor this slice holds before taking the other's, and leaves the other at -1
// with length 0, so only one of them ever closes it and the moved-from slice reads as empty. The
// self-check keeps a slice from closing the descriptor it would then keep.
FileSlice& FileSlice::operator=(FileSlice&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_offset = other.m_offset;
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

// -1 means no file is held, so an empty or moved-from slice closes nothing.
FileSlice::~FileSlice() {
    if (m_fd >= 0) ::close(m_fd);
}

namespace {

using Clock = std::chrono::steady_clock;

// Reason phrases only for the statuses the loop writes itself; any other status falls to "Service
// Unavailable", the phrase the 503 of a full server needs.
const char* reasonOf(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Service Unavailable";
    }
}

// A reply the loop writes itself; the connection closes after it.
std::string refusalReply(int status) {
    // For example, 408 gives "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length:
    // 0\r\n\r\n"; the zero length tells the client the reply is complete without waiting for the
    // close.
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

// Text address and host-order port of an IPv4 or IPv6 socket address; any other family gives an
// empty text and port 0. INET6_ADDRSTRLEN fits either form.
std::pair<std::string, int> addressOf(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    return {text, port};
}

// The stage decides which epoll events a connection listens for and whether the sweep may end it:
// Queued and Working have no deadline.
enum class Stage {
    Idle,       // between requests: waiting for the first byte
    Reading,    // a request under way
    Queued,     // complete, waiting until replies held in memory shrink
    Working,    // with a worker
    Writing,    // its reply going out
    Lingering,  // reply sent, reading what the client still sends, then closing
};

// One client socket, touched only by the loop thread. `deadline` means something different in each
// stage: keepAlive while Idle, requestTime while Reading, writeStall while Writing, linger while
// Lingering.
struct Connection {
    int fd = -1;
    std::uint64_t id = 0;
    std::string address, localAddress;
    int port = 0, localPort = 0;
    Stage stage = Stage::Idle;
    Clock::time_point deadline;
    // Cached so that watch skips the epoll_ctl call when the interest is unchanged.
    std::uint32_t events = 0;  // the epoll interest registered

    // This may already hold the start of a following pipelined request after the current one.
    std::string in;  // received, not yet handed on
    HeadScanner scanner;
    // Set once the head is scanned and framed, so later reads only wait for the remaining body
    // bytes.
    bool headDone = false;
    RequestFraming framing;
    size_t headSize = 0;
    // The request while Queued; pumpQueued moves it out to a worker.
    ClientRequest pending;  // while Queued

    std::string out;
    // The unsent part of `out` is counted in the loop's heldReplyBytes.
    size_t outSent = 0;
    // An optional file part, sent with sendfile after every byte of `out`.
    FileSlice file;
    bool closeAfterReply = false;
    // Counts down once per reply; at zero the connection lingers and closes after the reply.
    size_t requestsLeft = 0;
    // Bytes thrown away while Lingering; past 1 MiB the connection closes.
    size_t lingered = 0;

    explicit Connection(const RequestLimits& limits) : scanner(limits) {}
};

// The fd alone cannot name a connection because descriptor numbers are reused after a close; the
// id tells a new connection on the same fd apart.
struct Job {
    std::uint64_t id;
    int fd;
    ClientRequest request;
};

// A worker's reply on its way back to the loop thread, matched by the same fd and id pair.
struct Done {
    std::uint64_t id;
    int fd;
    ServerReply reply;
};

}  // namespace

// Everything the loop thread owns, plus the job and done queues it shares with the workers under
// jobLock.
struct ConnectionLoop::Impl {
    ConnectionSettings settings;
    Handler handler;
    ConnectionLoop& owner;

    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::atomic<bool> stopping{false};
    // False after the descriptors ran out; the listener is then off epoll until sweep adds it
    // back.
    bool accepting = true;

    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    // Open connections per client address; an entry is erased when its count reaches zero.
    std::unordered_map<std::string, size_t> perAddress;
    // Entries can outlive their connection; pumpQueued skips those by id and stage.
    std::deque<std::pair<int, std::uint64_t>> queued;  // waiting for the reply budget
    // Sum of the unsent in-memory reply bytes of every Writing connection, compared against
    // settings.replyBudget before a new request is dispatched.
    size_t heldReplyBytes = 0;
    std::uint64_t nextId = 1;

    std::mutex jobLock;
    std::condition_variable jobReady;
    std::deque<Job> jobs;
    std::vector<Done> done;
    std::vector<std::thread> workers;

    Impl(ConnectionSettings s, Handler h, ConnectionLoop& o) : settings(std::move(s)), handler(std::move(h)), owner(o) {}

    // stopping is set under jobLock so a worker between its predicate check and its wait cannot
    // miss it; workers are joined before any socket is closed.
    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(jobLock);
            stopping = true;
        }
        jobReady.notify_all();
        for (auto& worker : workers) worker.join();
        for (auto& [fd, connection] : connections) ::close(fd);
        for (int fd : {listenFd, epollFd, wakeFd})
            if (fd >= 0) ::close(fd);
    }

    // An interest of 0 keeps the socket registered but silent while its request is queued or with
    // a worker; epoll still reports EPOLLERR and EPOLLHUP, which event handles in those stages.
    void watch(Connection& c, std::uint32_t events) {
        if (c.events == events) return;
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.fd;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        c.events = events;
    }

    // Tells the owner, takes method and target from the request line, then sends the refusal and
    // closes. For "GET /a b HTTP/1.1": gap 3, lastGap 8, target "/a b". After this call `c` may
    // already be destroyed, because write can close it.
    void refuse(Connection& c, int status) {
        if (owner.onRefusal) {
            Refusal refusal{c.address, c.port, {}, {}, status};
            // A line end beyond the request-line limit is not trusted, so the refusal carries an
            // empty method and target.
            const size_t lineEnd = c.in.find("\r\n");
            if (lineEnd != std::string::npos && lineEnd < settings.request.requestLine) {
                const std::string line = c.in.substr(0, lineEnd);
                const size_t gap = line.find(' ');
                const size_t lastGap = line.rfind(' ');
                refusal.method = line.substr(0, gap);
                if (gap != std::string::npos)
                    refusal.target = lastGap > gap ? line.substr(gap + 1, lastGap - gap - 1) : line.substr(gap + 1);
            }
            owner.onRefusal(refusal);
        }
        // Frees the memory the refused request held.
        c.in.clear();
        c.in.shrink_to_fit();
        // The close flag is set, so after the reply finishReply lingers and then closes.
        startReply(c, ServerReply{refusalReply(status), {}, true});
    }

    void accept() {
        // A bounded batch, so a flood of connections cannot hold the loop from the others.
        for (int batch = 0; accepting && batch < 256; ++batch) {
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: stop taking connections until the next sweep.
                    accepting = false;
                    epoll_event ev{};
                    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, &ev);
                }
                // EAGAIN also ends here: nothing more is waiting to be accepted.
                return;
            }
            auto [address, port] = addressOf(peer);
            // operator[] creates a zero entry for a new address, which is erased again if this
            // connection is refused.
            size_t& fromThere = perAddress[address];
            // A connectionsPerAddress of 0 turns off the per-address cap, as the server does
            // behind a proxy.
            const bool full = connections.size() >= settings.connections ||
                              (settings.connectionsPerAddress > 0 && fromThere >= settings.connectionsPerAddress);
            if (full) {
                if (fromThere == 0) perAddress.erase(address);
                const std::string reply = refusalReply(503);
                // Best effort: one non-blocking send, then close whatever reached the client.
                [[maybe_unused]] const auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
                if (owner.onRefusal) owner.onRefusal(Refusal{address, port, {}, {}, 503});
                continue;
            }
            ++fromThere;
            // Small replies go out at once, without Nagle's wait for an acknowledgement.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto c = std::make_unique<Connection>(settings.request);
            c->fd = fd;
            c->id = nextId++;
            c->address = std::move(address);
            c->port = port;
            sockaddr_storage local{};
            socklen_t localLength = sizeof local;
            // On failure the local address stays empty and its port 0.
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
                std::tie(c->localAddress, c->localPort) = addressOf(local);
            c->requestsLeft = settings.requestsPerConnection;
            // The first request has keepAlive to send its first byte, like the idle wait between
            // requests.
            c->deadline = Clock::now() + settings.keepAlive;
            c->events = EPOLLIN;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
            connections.emplace(fd, std::move(c));
        }
    }

    // Removes this connection's unsent bytes from the budget and its count from its address. A
    // queued request may then fit again, hence the pump.
    void close(Connection& c) {
        const bool heldReply = c.stage == Stage::Writing && c.outSent < c.out.size();
        if (heldReply) heldReplyBytes -= c.out.size() - c.outSent;
        ::close(c.fd);
        const auto it = perAddress.find(c.address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
        // Copied because erasing destroys `c`, and with it `c.fd`.
        const int fd = c.fd;
        connections.erase(fd);  // `c` is gone from here on
        if (heldReply) pumpQueued();
    }

    // Reads what the client sent; refuses, waits for more, or hands a complete request on.
    void read(Connection& c) {
        // At most four 16 KiB reads per event, so one fast sender cannot hold up the loop. The
        // interest is level-triggered, so any data left makes epoll report the socket again.
        char buffer[16384];
        for (int reads = 0; reads < 4; ++reads) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            // Zero bytes: the client closed its side.
            if (n == 0) return close(c);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                return close(c);
            }
            // The first byte starts the request clock: the whole request must arrive within
            // requestTime.
            if (c.stage == Stage::Idle) {
                c.stage = Stage::Reading;
                c.deadline = Clock::now() + settings.requestTime;
            }
            c.in.append(buffer, size_t(n));
            // False once the request was handed on or refused; `c` may be gone by then, so it is
            // not touched again.
            if (!takeRequest(c)) return;
        }
    }

    // True while the connection should go on reading.
    bool takeRequest(Connection& c) {
        if (!c.headDone) {
            switch (c.scanner.scan(c.in)) {
            case HeadScanner::State::Incomplete: return true;
            case HeadScanner::State::UriTooLong: refuse(c, 414); return false;
            case HeadScanner::State::HeadersTooLarge: refuse(c, 431); return false;
            case HeadScanner::State::Complete: break;
            }
            // Only the head is framed; the body length it gives decides how many more bytes to
            // wait for.
            c.headSize = c.scanner.headSize();
            c.framing = frameRequest(c.in.substr(0, c.headSize), settings.request);
            switch (c.framing.verdict) {
            case RequestFraming::Verdict::Accept: break;
            case RequestFraming::Verdict::BadRequest: refuse(c, 400); return false;
            case RequestFraming::Verdict::LengthRequired: refuse(c, 411); return false;
            case RequestFraming::Verdict::TooLarge: refuse(c, 413); return false;
            }
            c.headDone = true;
            // 100 Continue is sent only when the body is not already here.
            if (c.framing.expectsContinue && c.in.size() < c.headSize + c.framing.bodyBytes) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] const auto sent = ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        const size_t total = c.headSize + c.framing.bodyBytes;
        if (c.in.size() < total) return true;

        ClientRequest request;
        // The request is the head as frameRequest returned it, followed by exactly bodyBytes of
        // body.
        request.bytes = std::move(c.framing.head);
        request.bytes.append(c.in, c.headSize, c.framing.bodyBytes);
        // Only this request is removed; later pipelined bytes stay in `in` for finishReply.
        c.in.erase(0, total);
        c.headDone = false;
        c.scanner.reset();
        request.address = c.address;
        request.port = c.port;
        request.localAddress = c.localAddress;
        request.localPort = c.localPort;
        // For example, with requestsLeft at 1 this reply uses up the connection, so the request is
        // marked as its last.
        request.lastOnConnection = c.requestsLeft <= 1;
        // Nothing more is read until this reply is sent, so there is one request per connection at
        // a time.
        watch(c, 0);
        // Strictly greater: with a budget of 8 MiB and exactly 8 MiB held, the request still goes
        // to a worker.
        if (heldReplyBytes > settings.replyBudget) {
            c.stage = Stage::Queued;
            c.pending = std::move(request);
            queued.emplace_back(c.fd, c.id);
        } else {
            dispatch(c, std::move(request));
        }
        return false;
    }

    void dispatch(Connection& c, ClientRequest request) {
        c.stage = Stage::Working;
        {
            std::lock_guard<std::mutex> lock(jobLock);
            jobs.push_back(Job{c.id, c.fd, std::move(request)});
        }
        jobReady.notify_one();
    }

    // The reply bytes are added to heldReplyBytes before the first send; write then subtracts what
    // leaves.
    void startReply(Connection& c, ServerReply reply) {
        c.out = std::move(reply.bytes);
        c.outSent = 0;
        c.file = std::move(reply.file);
        c.closeAfterReply = reply.close;
        c.stage = Stage::Writing;
        c.deadline = Clock::now() + settings.writeStall;
        heldReplyBytes += c.out.size();
        write(c);
    }

    // The memory part is sent until done or EAGAIN; the file part is sent in sendfile steps of at
    // most 1 MiB, and after 1 MiB in one turn it waits for the next EPOLLOUT.
    void write(Connection& c) {
        const size_t kPerTurn = size_t(1) << 20;  // then other clients get their turn
        size_t sentThisTurn = 0;
        while (c.outSent < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return watch(c, EPOLLOUT);
                return close(c);
            }
            c.outSent += size_t(n);
            heldReplyBytes -= size_t(n);
            // Every progress pushes the deadline on, so writeStall limits a stall, not the whole
            // transfer.
            c.deadline = Clock::now() + settings.writeStall;
        }
        // swap releases the string's memory, not only its length.
        std::string().swap(c.out);
        c.outSent = 0;
        while (!c.file.empty()) {
            if (sentThisTurn >= kPerTurn) return watch(c, EPOLLOUT);
            // Given the offset pointer, sendfile advances the offset itself; only the length is
            // counted down here.
            const ssize_t n = ::sendfile(c.fd, c.file.fd(), &c.file.offset(), std::min(c.file.length(), kPerTurn));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return watch(c, EPOLLOUT);
                return close(c);
            }
            if (n == 0) return close(c);  // the file shrank: the promised length cannot be kept
            c.file.length() -= size_t(n);
            sentThisTurn += size_t(n);
            c.deadline = Clock::now() + settings.writeStall;
        }
        // Assigning an empty slice closes the file descriptor.
        c.file = FileSlice();
        finishReply(c);
    }

    void finishReply(Connection& c) {
        // With closeAfterReply set, the short-circuit leaves requestsLeft undecremented.
        if (c.closeAfterReply || --c.requestsLeft == 0) {
            // Closing at once could turn what the client still sends into a reset that
            // destroys the reply before it is read; read a little first.
            ::shutdown(c.fd, SHUT_WR);
            c.stage = Stage::Lingering;
            c.deadline = Clock::now() + settings.linger;
            c.lingered = 0;
            watch(c, EPOLLIN);
            // This connection's bytes have left the budget, so a queued request may go now.
            pumpQueued();
            return;
        }
        c.stage = Stage::Idle;
        c.deadline = Clock::now() + settings.keepAlive;
        watch(c, EPOLLIN);
        if (!c.in.empty()) {  // a request sent before this reply was read
            c.stage = Stage::Reading;
            c.deadline = Clock::now() + settings.requestTime;
            // The existing comment says takeRequest may close `c`; pumpQueued after it does not
            // touch `c`.
            takeRequest(c);  // may close `c`
        }
        pumpQueued();
    }

    // One read per event. It closes on end of stream, on an error, or once more than 1 MiB has
    // been thrown away.
    void linger(Connection& c) {
        char buffer[16384];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        c.lingered += n > 0 ? size_t(n) : 0;
        if (n <= 0 || c.lingered > (size_t(1) << 20)) close(c);
    }

    // Dispatches queued requests in arrival order while the budget allows. Entries whose fd is
    // closed, reused (id differs) or no longer Queued are dropped.
    void pumpQueued() {
        while (!queued.empty() && heldReplyBytes <= settings.replyBudget) {
            const auto [fd, id] = queued.front();
            queued.pop_front();
            const auto it = connections.find(fd);
            if (it == connections.end() || it->second->id != id || it->second->stage != Stage::Queued) continue;
            dispatch(*it->second, std::move(it->second->pending));
        }
    }

    // Reading the eventfd resets its counter, so the level-triggered epoll stops reporting it. The
    // done list is swapped out under the lock and handled without it. A reply whose connection
    // closed, or whose fd now holds another connection, is dropped.
    void takeDone() {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
        std::vector<Done> finished;
        {
            std::lock_guard<std::mutex> lock(jobLock);
            finished.swap(done);
        }
        for (auto& d : finished) {
            const auto it = connections.find(d.fd);
            if (it == connections.end() || it->second->id != d.id || it->second->stage != Stage::Working) continue;
            startReply(*it->second, std::move(d.reply));
        }
    }

    // Late fds are collected before any is acted on, because refuse and close erase from
    // `connections`. A late Reading connection gets 408; any other late one is closed.
    void sweep() {
        const auto now = Clock::now();
        std::vector<int> late;
        for (const auto& [fd, c] : connections)
            if (c->stage != Stage::Working && c->stage != Stage::Queued && now >= c->deadline) late.push_back(fd);
        for (const int fd : late) {
            Connection& c = *connections.at(fd);
            if (c.stage == Stage::Reading) refuse(c, 408);
            else close(c);
        }
        // The listener goes back on epoll at most one sweep (about 100 ms) after it was taken off.
        if (!accepting) {
            accepting = true;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
        }
    }

    // An fd missing from the map was closed earlier in the same batch of events.
    void event(int fd, std::uint32_t events) {
        const auto it = connections.find(fd);
        if (it == connections.end()) return;
        Connection& c = *it->second;
        if (events & EPOLLERR) return close(c);
        switch (c.stage) {
        case Stage::Idle:
        case Stage::Reading:
            // EPOLLHUP also goes to read, where recv returns 0 and the connection closes.
            if (events & (EPOLLIN | EPOLLHUP)) read(c);
            break;
        case Stage::Writing:
            if (events & EPOLLOUT) write(c);
            else if (events & EPOLLHUP) close(c);
            break;
        case Stage::Lingering:
            linger(c);
            break;
        case Stage::Queued:
        case Stage::Working:
            // A client gone while its request is with a worker: the reply is dropped.
            if (events & EPOLLHUP) close(c);
            break;
        }
    }

    // Workers take jobs first in, first out. stopping is checked before the queue, so jobs still
    // waiting at a stop are never run. A handler exception becomes a 500 reply that closes the
    // connection. Each reply writes the eventfd to wake the loop.
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(jobLock);
                jobReady.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            ServerReply reply;
            try {
                reply = handler(std::move(job.request));
            } catch (const std::exception&) {
                reply = ServerReply{refusalReply(500), {}, true};
            }
            {
                std::lock_guard<std::mutex> lock(jobLock);
                done.push_back(Done{job.id, job.fd, std::move(reply)});
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto put = ::write(wakeFd, &one, sizeof one);
        }
    }
};

ConnectionLoop::ConnectionLoop(ConnectionSettings settings, Handler handler)
    : m_impl(std::make_unique<Impl>(std::move(settings), std::move(handler), *this)) {}

ConnectionLoop::~ConnectionLoop() = default;

// Raises the soft open-file limit to connections + 256, capped at the hard limit; if it stays
// short, allows fewer connections: a limit of 1024 gives 768, a limit of 400 gives 200. Takes only
// a numeric IPv4 host; returns the bound port, or -1.
int ConnectionLoop::listen(const std::string& host, int port) {
    // Room for every connection allowed, and a few files besides.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t wanted = rlim_t(m_impl->settings.connections + 256);
        if (files.rlim_cur < wanted) {
            files.rlim_cur = std::min(wanted, files.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur < wanted)
            m_impl->settings.connections = files.rlim_cur > 512 ? size_t(files.rlim_cur) - 256 : size_t(files.rlim_cur) / 2;
    }

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    // A host name such as "localhost" is refused here; only a numeric IPv4 address parses.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_impl->listenFd = fd;
    return ntohs(addr.sin_port);
}

// Blocks until stop. Returns false without a successful listen, or when epoll, the eventfd or
// epoll_wait fails.
bool ConnectionLoop::run() {
    Impl& d = *m_impl;
    if (d.listenFd < 0) return false;
    // A client that goes away while a file is sent to it must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    d.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d.epollFd < 0 || d.wakeFd < 0) return false;
    for (const int fd : {d.listenFd, d.wakeFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(d.epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
    // At least one worker, even when the settings ask for none.
    for (int i = 0; i < std::max(1, d.settings.workers); ++i) d.workers.emplace_back([&d] { d.work(); });

    auto lastSweep = Clock::now();
    epoll_event events[256];
    while (!d.stopping) {
        // The 100 ms timeout lets the sweep and the stopping check run even when no socket is
        // active.
        const int n = ::epoll_wait(d.epollFd, events, 256, 100);
        if (n < 0 && errno != EINTR) return false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == d.listenFd) d.accept();
            else if (fd == d.wakeFd) d.takeDone();
            else d.event(fd, events[i].events);
        }
        if (Clock::now() - lastSweep >= std::chrono::milliseconds(100)) {
            d.sweep();
            lastSweep = Clock::now();
        }
    }
    return true;
}

// Can be called from another thread. Setting stopping under jobLock releases waiting workers, and
// the eventfd write wakes epoll_wait at once instead of after its timeout.
void ConnectionLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(m_impl->jobLock);
        m_impl->stopping = true;
    }
    m_impl->jobReady.notify_all();
    if (m_impl->wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = ::write(m_impl->wakeFd, &one, sizeof one);
    }
}
