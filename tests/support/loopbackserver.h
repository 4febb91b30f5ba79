// A small web site on 127.0.0.1 and a free port for engine tests: pages by path, failing
// paths, and the request targets it has seen.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    LoopbackServer() {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_targets.push_back(req.target);
            if (const auto failing = m_statuses.find(req.path); failing != m_statuses.end()) {
                res.status = failing->second;
                return;
            }
            const auto page = m_pages.find(req.path);
            if (page == m_pages.end()) {
                res.status = 404;
                return;
            }
            res.set_content(page->second, "text/html");
        });
        // One request per connection: a browser's idle connection would hold up stop() for seconds.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only ends a server that is already running.
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void page(const std::string& path, const std::string& content) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pages[path] = content;
    }
    void fail(const std::string& path, int status) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_statuses[path] = status;
    }
    std::vector<std::string> targets() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_targets;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_pages;
    std::map<std::string, int> m_statuses;
    std::vector<std::string> m_targets;
};
