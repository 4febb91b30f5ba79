// A loopback site of numbered GBK articles for the concurrent run's tests and netbench:
// articles of one or more pages, pages that fail in the ways real sites fail, each answer
// after a wait, many connections at once.
#pragma once

#include "base/bytes.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ArticleSite {
public:
    // How a page answers.
    enum class Kind { Article, Missing, Empty, NoBody, Status503 };

    // `wait` gives each path's wait before its answer.
    explicit ArticleSite(std::function<std::chrono::milliseconds(const std::string& path)> wait = {})
        : m_wait(std::move(wait)) {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        m_server.set_keep_alive_max_count(100000);
        m_server.set_tcp_nodelay(true);
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ArticleSite() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    ArticleSite(const ArticleSite&) = delete;
    ArticleSite& operator=(const ArticleSite&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // A page at `path`: an article page (title, body, the link to its next page if any), or a failing one.
    void page(const std::string& path, Kind kind, const std::string& gbkTitle = {}, const std::string& gbkBody = {},
              const std::string& nextLink = {}) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pages[path] = {kind, articlePage(gbkTitle, gbkBody, nextLink, kind)};
    }
    // Any other answer, whole.
    void raw(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pages[path] = {Kind::Article, body};
    }

    // The page a run cuts: a GBK title in <h1>, the body in <div class="content">, about
    // `size` bytes with filler text around them.
    static std::string articlePage(const std::string& gbkTitle, const std::string& gbkBody, const std::string& nextLink,
                                   Kind kind = Kind::Article, size_t size = 0) {
        std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                           "<title>" + gbkTitle + "</title></head><body><h1>" + gbkTitle + "</h1>";
        if (kind != Kind::NoBody) page += "<div class=\"content\">" + gbkBody + "</div>";
        if (!nextLink.empty()) page += "<a href=\"" + nextLink + "\">" + bytes::gbk(u8"下一页") + "</a>";
        const std::string filler = "<p class=\"side\">" + bytes::gbk(u8"相关阅读：本站新闻，图片，专题。") + "</p>";
        while (page.size() + filler.size() < size) page += filler;
        return page + "</body></html>";
    }

    int requests() const { return m_requests; }
    // The most requests the site was answering at one moment.
    int mostAtOnce() const { return m_mostAtOnce; }
    std::vector<std::string> targets() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_targets;
    }

private:
    struct Page {
        Kind kind;
        std::string body;
    };

    void answer(const httplib::Request& req, httplib::Response& res) {
        const int now = ++m_atOnce;
        for (int most = m_mostAtOnce; now > most && !m_mostAtOnce.compare_exchange_weak(most, now);) {
        }
        ++m_requests;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_targets.push_back(req.target);
        }
        if (m_wait) std::this_thread::sleep_for(m_wait(req.path));
        Page page{Kind::Missing, {}};
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (const auto found = m_pages.find(req.path); found != m_pages.end()) page = found->second;
        }
        switch (page.kind) {
        case Kind::Missing: res.status = 404; break;
        case Kind::Empty: res.set_content("", "text/html"); break;
        case Kind::Status503: res.status = 503; break;
        default: res.set_content(page.body, "text/html"); break;
        }
        --m_atOnce;
    }

    std::function<std::chrono::milliseconds(const std::string&)> m_wait;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::map<std::string, Page> m_pages;
    std::vector<std::string> m_targets;
    std::atomic<int> m_requests{0}, m_atOnce{0}, m_mostAtOnce{0};
};
