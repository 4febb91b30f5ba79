// Plain, slow restatements of the block remover and the cutter, step by step as the algorithms read,
// to check the fast routines against (random tests and the fuzz target).
#pragma once

#include <string>
#include <string_view>

namespace textreference {

// Only 'A' to 'Z' change; every other byte, high bytes included, passes through unchanged.
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

// Compares each needle-sized window lowercased, leftmost first. An empty needle yields npos rather
// than 0, so count returns 0 and the block loops stop instead of matching at every position.
inline size_t find(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return std::string::npos;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (lower(hay.substr(i, needle.size())) == lower(needle)) return i;
    return std::string::npos;
}

// Matches don't overlap: each search resumes after the previous hit, so "aaa" holds "aa" once.
inline size_t count(std::string_view text, std::string_view needle) {
    size_t n = 0;
    for (size_t at = find(text, needle); at != std::string::npos; at = find(text, needle)) {
        ++n;
        text = text.substr(at + needle.size());
    }
    return n;
}

// Each CR, LF or CR LF ends a line and is written as CR LF. A final line with no line end gets
// one, and empty text stays empty.
inline std::string lineList(std::string_view text) {
    std::string out, line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += line + "\r\n";
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) out += line + "\r\n";
    return out;
}

// Takes the text from p up to the next '>'. If that does not begin with '<', p was inside a tag,
// and the characters back to the previous '<' are put in front, leaving that '<' out. With "<a
// href=x>" and p at 'h', the result is "a href=x".
inline std::string tagAt(const std::string& text, size_t p /* 0-based */) {
    std::string tag;
    for (size_t i = p; i < text.size() && text[i] != '>'; ++i) tag += text[i];
    if (tag.empty() || tag[0] != '<')
        for (size_t i = p; i-- > 0 && text[i] != '<';) tag.insert(tag.begin(), text[i]);
    return tag;
}

// Text mode of the block remover.
inline std::string delblock(const std::string& input, std::string s, std::string e, std::string have,
                            std::string notHave) {
    s = lower(s), e = lower(e), have = lower(have), notHave = lower(notHave);
    std::string work = lineList(input), out;
    for (;;) {
        const size_t p = find(work, s);
        if (p == std::string::npos) break;
        out += work.substr(0, p);
        const std::string startText = work.substr(p, s.size());
        std::string rest = work.substr(p + s.size());
        const size_t q = find(rest, e);
        // A start marker with no end after it: the rest is kept as it is and the search ends.
        if (q == std::string::npos) {
            out += startText + rest;
            work.clear();
            break;
        }
        std::string block = rest.substr(0, q);
        std::string original = startText + rest.substr(0, q + e.size());
        work = rest.substr(q + e.size());
        // Each start marker inside the block asks for one more end marker. With s "<a" and e ">"
        // on "<a<a x>y>z", the block "<a x" holds one "<a", so ">y" is appended and the count
        // falls to 0. The whole span is "<a<a x>y>".
        size_t open = count(block, s);
        while (open > 0) {
            const size_t r = find(work, e);
            if (r == std::string::npos) break;
            const std::string appended = e + work.substr(0, r);
            block += appended;
            original += work.substr(0, r + e.size());
            work = work.substr(r + e.size());
            open = open - 1 + count(appended, s);
        }
        // The block is kept when have is set and absent, or when notHave is set and present. Every
        // other block goes, markers included, so with both filters empty each closed block is
        // removed.
        const bool stays = (!have.empty() && block.find(have) == std::string::npos) ||
                           (!notHave.empty() && block.find(notHave) != std::string::npos);
        if (stays) out += original;
    }
    return out + work;
}

inline std::string getblock(std::string t, std::string s, std::string e, std::string tagHave, std::string tagNotHave,
                            const std::string& contentHave, const std::string& contentNotHave, bool all) {
    s = lower(s), e = lower(e), tagHave = lower(tagHave), tagNotHave = lower(tagNotHave);
    std::string result;
    while (!t.empty()) {
        size_t p = find(t, s);
        // Start markers whose surrounding tag fails the tag filters are skipped, and the text up
        // to and past each of them is dropped.
        if (!tagHave.empty() || !tagNotHave.empty()) {
            while (p != std::string::npos) {
                const std::string tag = lower(tagAt(t, p));
                if ((tagHave.empty() || tag.find(tagHave) != std::string::npos) &&
                    (tagNotHave.empty() || tag.find(tagNotHave) == std::string::npos))
                    break;
                t = t.substr(p + s.size());
                p = find(t, s);
            }
        }
        std::string piece;
        if (p != std::string::npos) {
            t = t.substr(p + s.size());
            const size_t q = find(t, e);
            if (q != std::string::npos) {
                piece = t.substr(0, q);
                t = t.substr(q + e.size());
                size_t open = count(piece, s);
                while (open > 0) {
                    const size_t r = find(t, e);
                    if (r == std::string::npos) break;
                    const std::string appended = e + t.substr(0, r);
                    piece += appended;
                    t = t.substr(r + e.size());
                    open = open - 1 + count(appended, s);
                }
            }
        }
        // An empty piece ends the search, whether no marker was found or the markers enclosed
        // nothing; later blocks are not looked at.
        if (piece.empty()) break;
        // A start marker like "<div" leaves the rest of its tag in the piece. That part up to '>'
        // is cut unless a '<' comes first, so "<div class=c>text</div>" gives "text".
        if (!s.empty() && s.front() == '<' && s.back() != '>') {
            const size_t gt = piece.find('>'), lt = piece.find('<');
            if (gt != std::string::npos && (lt == std::string::npos || lt > gt)) piece = piece.substr(gt + 1);
        }
        if ((contentHave.empty() || piece.find(contentHave) != std::string::npos) &&
            (contentNotHave.empty() || piece.find(contentNotHave) == std::string::npos)) {
            if (all && !result.empty()) result += "<hr>";
            result += piece;
            if (!all) break;
        }
    }
    return result;
}

}  // namespace textreference
