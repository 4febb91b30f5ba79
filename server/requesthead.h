// The head of an HTTP request as it arrives: where it ends, what it may cost, how long its body is.
#pragma once

#include <cstddef>
#include <string>

// What one request may carry before it is refused.
struct RequestLimits {
    size_t requestLine = 8192;  // bytes of the request line with its line end (414 beyond)
    size_t headerBytes = 8192;  // bytes of the header lines after it (431 beyond)
    size_t headerLines = 100;   // number of header lines (431 beyond)
    size_t bodyBytes = 4096;    // request body (413 beyond); the service requests carry none
};

// Looks for the end of a request head in bytes that arrive piece by piece. Each call
// looks only at what came since the last one, so a head sent a byte at a time costs no
// more than one sent at once.
class HeadScanner {
public:
    enum class State { Incomplete, Complete, UriTooLong, HeadersTooLarge };

    explicit HeadScanner(const RequestLimits& limits) : m_limits(limits) {}

    // `received` holds the request from its first byte on, and grows between calls.
    State scan(const std::string& received);
    // After Complete: the bytes of the head up to and including its blank line.
    size_t headSize() const { return m_headSize; }
    void reset() { *this = HeadScanner(m_limits); }

private:
    RequestLimits m_limits;
    size_t m_scanned = 0;      // bytes already looked at
    size_t m_lineStart = 0;    // where the line being read begins
    size_t m_lineEnd = 0;      // end of the request line, 0 while it is unfinished
    size_t m_headerLines = 0;  // header lines finished so far
    size_t m_headSize = 0;
};

// How the body of a complete head is framed, and the head as it is handed on.
struct RequestFraming {
    enum class Verdict { Accept, BadRequest, LengthRequired, TooLarge } verdict = Verdict::Accept;
    size_t bodyBytes = 0;
    bool expectsContinue = false;  // "Expect: 100-continue" with a body still to come
    std::string head;              // the head, less a Range header asking for more than one range
};

// Reads Content-Length (one value, digits only), refuses Transfer-Encoding (only a length
// is accepted), and drops a Range header that asks for several ranges, so a file is
// served once instead of once per range.
RequestFraming frameRequest(const std::string& head, const RequestLimits& limits);
