// chengyue-extract: prints the title, body and next page that the automatic finder takes
// from a saved page, as text or as one JSON object.
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "extract/autofind/autofind.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: chengyue-extract PAGE.html [--url ADDRESS] [--json]\n"
    "Finds the headline and the article body of a saved page without any rule, as the\n"
    "collector does for pages that no rule describes, and prints them in UTF-8:\n"
    "the title on the first line, then an empty line, then the body as HTML.\n"
    "  --url ADDRESS  the page's own address; the next-page link (\"下一页\") is\n"
    "                 resolved against it and printed on a last line \"next: ...\"\n"
    "  --json         print one JSON object instead: file, charset, title, body_html,\n"
    "                 next_page\n"
    "  --help         this text\n";

// Length of the well-formed UTF-8 sequence at `at`, 0 when the bytes there are broken.
size_t utf8Length(const std::string& text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// A JSON string; stray bytes of a page that is not quite UTF-8 become U+FFFD.
std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const size_t length = utf8Length(utf8, i);
            if (length == 0) {
                out += "\\ufffd";
                continue;
            }
            out.append(utf8, i, length);
            i += length - 1;
        } else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else out += c;
    }
    return out + "\"";
}

int run(const std::string& pagePath, const std::string& address, bool json) {
    const std::string page = files::readOrThrow(files::fromFsName(pagePath));
    const PageCharset charset = pageCharset(page);
    const std::string pageAddress = charset == PageCharset::Utf8 ? address : bytes::utf8ToGbk(address);
    const autofind::FoundArticle found = autofind::findArticle(page, pageAddress, charset == PageCharset::Utf8);
    const auto utf8 = [&](const std::string& text) {
        return charset == PageCharset::Utf8 ? text : bytes::gbkToUtf8(text);
    };
    if (json) {
        std::cout << "{\"file\": " << jsonString(pagePath)
                  << ", \"charset\": " << (charset == PageCharset::Utf8 ? "\"utf-8\"" : "\"gbk\"")
                  << ", \"title\": " << jsonString(utf8(found.title))
                  << ", \"body_html\": " << jsonString(utf8(found.bodyHtml))
                  << ", \"next_page\": " << jsonString(utf8(found.nextPage)) << "}\n";
    } else {
        std::cout << utf8(found.title) << "\n\n" << utf8(found.bodyHtml) << '\n';
        if (!found.nextPage.empty()) std::cout << "next: " << utf8(found.nextPage) << '\n';
    }
    if (found.bodyHtml.empty()) std::cerr << "chengyue-extract: no article body found in " << pagePath << '\n';
    return found.bodyHtml.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string pagePath, address;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (args[i] == "--json") json = true;
        else if (args[i] == "--url" && i + 1 < args.size()) address = args[++i];
        else if (!args[i].starts_with("-") && pagePath.empty()) pagePath = args[i];
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (pagePath.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return run(pagePath, address, json);
    } catch (const std::exception& e) {
        // Engine messages are GBK; the terminal reads UTF-8.
        std::cerr << "chengyue-extract: " << bytes::gbkToUtf8(e.what()) << '\n';
        return 1;
    }
}
