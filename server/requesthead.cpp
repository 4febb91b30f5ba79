// The head of an HTTP request as it arrives: where it ends, what it may cost, how long its body is.
#include "requesthead.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

// Resumes at m_scanned, so each byte is looked at once over all calls; the first LF ends the
// request line, and a later line of exactly CR LF ends the head.
HeadScanner::State HeadScanner::scan(const std::string& received) {
    for (; m_scanned < received.size(); ++m_scanned) {
        if (received[m_scanned] != '\n') continue;
        const size_t next = m_scanned + 1;
        if (m_lineEnd == 0) {
            // next counts bytes up to and including the LF, so with requestLine 8192 an LF
            // arriving as byte 8193 refuses the request.
            if (next > m_limits.requestLine) return State::UriTooLong;
            m_lineEnd = m_lineStart = next;
            continue;
        }
        // m_lineStart is where this line begins, so a two-byte line starting with CR is the blank
        // line.
        if (next - m_lineStart == 2 && received[m_lineStart] == '\r') {  // the blank line ends the head
            m_headSize = next;
            m_scanned = next;
            return State::Complete;
        }
        // next - m_lineEnd is every header byte so far, this line included; the count of lines
        // grows only when a header line finishes.
        if (next - m_lineEnd > m_limits.headerBytes || ++m_headerLines > m_limits.headerLines)
            return State::HeadersTooLarge;
        m_lineStart = next;
    }
    // The unfinished tail is measured too, so a client that never sends an LF is refused once past
    // the limit instead of being buffered without end.
    if (m_lineEnd == 0) return received.size() > m_limits.requestLine ? State::UriTooLong : State::Incomplete;
    return received.size() - m_lineEnd > m_limits.headerBytes ? State::HeadersTooLarge : State::Incomplete;
}

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // CR and LF go only from the end, so a value never keeps its line end.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Bytes go through unsigned char because tolower on a negative char is undefined.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One byte range at most, as "bytes=first-last" with numbers of sane length.
bool singleRange(std::string_view value) { return value.size() <= 64 && value.find(',') == std::string_view::npos; }

}  // namespace

RequestFraming frameRequest(const std::string& head, const RequestLimits& limits) {
    RequestFraming framing;
    // Without any LF, find gives npos; min caps it at the size and the +1 puts the start past the
    // end, so no header line is read.
    const size_t requestLineEnd = std::min(head.find('\n'), head.size()) + 1;
    std::vector<size_t> rangeLines;  // where each Range line starts
    bool refuseRanges = false;
    bool lengthSeen = false;
    bool expectContinue = false;
    for (size_t start = requestLineEnd; start < head.size();) {
        const size_t lineEnd = head.find('\n', start);
        const size_t end = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
        const std::string_view line(head.data() + start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(0, colon));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (sameName(name, "Content-Length")) {
                // Eighteen digits stay below 10^18, so stoull cannot overflow.
                if (value.empty() || value.size() > 18 ||
                    !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    framing.verdict = RequestFraming::Verdict::BadRequest;
                    return framing;
                }
                const size_t bytes = std::stoull(std::string(value));
                // A repeated Content-Length passes only when equal: 5 and 5 are accepted, 5 and 6
                // refused.
                if (lengthSeen && bytes != framing.bodyBytes) {
                    framing.verdict = RequestFraming::Verdict::BadRequest;
                    return framing;
                }
                lengthSeen = true;
                framing.bodyBytes = bytes;
            } else if (sameName(name, "Transfer-Encoding") && !value.empty()) {
                framing.verdict = RequestFraming::Verdict::LengthRequired;
                return framing;
            } else if (sameName(name, "Range")) {
                rangeLines.push_back(start);
                // A second Range line, a comma list or a value over 64 bytes refuses every Range
                // line.
                refuseRanges = refuseRanges || rangeLines.size() > 1 || !singleRange(value);
            } else if (sameName(name, "Expect")) {
                // The last Expect header decides.
                expectContinue = sameName(value, "100-continue");
            }
        }
        start = end;
    }
    if (framing.bodyBytes > limits.bodyBytes) {
        framing.verdict = RequestFraming::Verdict::TooLarge;
        return framing;
    }
    framing.expectsContinue = expectContinue && framing.bodyBytes > 0;

    // A refused Range goes with every Range line, so the file is served whole.
    if (!refuseRanges) {
        framing.head = head;
        return framing;
    }
    // Copies the bytes between Range lines, with from jumping past each Range line's LF, so the
    // head keeps every other line in order.
    size_t from = 0;
    for (const size_t start : rangeLines) {
        framing.head.append(head, from, start - from);
        from = head.find('\n', start) + 1;
    }
    framing.head.append(head, from, std::string::npos);
    return framing;
}
