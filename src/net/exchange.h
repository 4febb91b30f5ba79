// Inside the net room: one request in flight and the handle setup, callbacks and error
// texts that the client's own requests and the concurrent fetches share.
#pragma once

#include "net/httpclient.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

// One request in flight: what it asked for and what the reply has told so far.
struct HttpExchange {
    HttpClient* client = nullptr;
    CURL* curl = nullptr;
    // The client's own request: it keeps the transfer state and calls the upgrade
    // panel's hooks. A concurrent fetch does neither.
    bool ownTransfer = true;
    bool headOnly = false;
    std::string* body = nullptr;  // plain fetch
    int fd = -1;                  // file transfer
    std::int64_t offset = 0;      // where the body goes in the file
    std::int64_t rangeEnd = -1;
    std::int64_t maxBytes = 0;    // largest body kept (plain fetch) or file size; 0: none

    std::string statusLine;
    long status = 0;
    std::string contentRange;
    std::string retryAfter;      // the reply's Retry-After value, as sent
    bool replyAccepted = false;  // a final 2xx reply has arrived; its body is kept
    std::int64_t written = 0;
    std::string failure;         // why a callback ended the transfer
    bool stalled = false;
    bool tooSlow = false;
    bool tooLarge = false;
    bool stopped = false;
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
    // The speed floor's current window, from the accepted reply's headers on: when it
    // began and the body bytes at that moment.
    bool bodyBegun = false;
    std::chrono::steady_clock::time_point floorStart;
    std::int64_t floorStartBytes = 0;
    std::exception_ptr hookError;
    char errorText[CURL_ERROR_SIZE] = {};
};

namespace exchange {

// The options every handle of the client carries for its whole life: the fixed headers,
// cookies (kept in `share`, so every handle sees the same), no redirects, no proxy, the callbacks.
void setUpHandle(CURL* curl, curl_slist* headers, CURLSH* share);
// Points the handle at one request: the encoded address, GET or HEAD, the range, limits.
void aim(CURL* curl, HttpExchange& ex, const std::string& address, const HttpLimits& limits);
// What a finished request means: returns for a 2xx reply, else throws the HttpError
// that names the failure.
void settle(HttpExchange& ex, CURLcode rc, const HttpLimits& limits);
// The failure of a transfer that the stop check ended.
HttpError stopped();
// How long a 429 or 503 reply asks the client to wait before the next request to its
// host; zero for any other reply or an unreadable value. Never more than a bound.
std::chrono::milliseconds retryDelay(const HttpExchange& ex);
// The host name of an address (curl's reading of it), lower-cased; empty when none.
std::string hostOf(const std::string& address);

}  // namespace exchange
