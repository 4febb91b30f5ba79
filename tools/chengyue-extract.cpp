// chengyue-extract: prints the title, body and next page that the automatic finder takes
// from a saved page, as text or as one JSON object.
#include "base/bytes.h"
#include "base/files.h"
#include "base/program.h"
#include "extract/articlewriter.h"
#include "extract/autofind/autofind.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Reads a saved HTML page, works out whether it is UTF-8 or GBK, runs the automatic article finder
// on it and prints the found title, body and next-page link, either as plain text or as one JSON
// object on standard output. main parses the arguments and passes the page path, the optional
// address and the JSON flag to run. Any exception from reading or finding is caught in main and
// reported with exit code 1. Exit code 2 means bad usage, 1 means a failure or no body, and 0
// means success.
constexpr const char* kUsage =
    "usage: chengyue-extract PAGE.html [--url ADDRESS] [--json]\n"
    "Finds the headline and the article body of a saved page without any rule, as the\n"
    "collector does for pages that no rule describes, and prints them in UTF-8:\n"
    "the title on the first line, then an empty line, then the body as HTML.\n"
    "  --url ADDRESS  the page's own address; the next-page link (\"下一页\") is\n"
    "                 resolved against it and printed on a last line \"next: ...\"\n"
    "  --json         print one JSON object instead: file, charset, title, body_html,\n"
    "                 next_page\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

int run(const std::string& pagePath, const std::string& address, bool json) {
    const std::string page = files::readOrThrow(files::fromFsName(pagePath));
    const PageCharset charset = pageCharset(page);
    // The address is put into the page's own encoding so that the finder resolves links with bytes
    // that match the page.
    const std::string pageAddress = charset == PageCharset::Utf8 ? address : bytes::utf8ToGbk(address);
    // The last argument tells the finder whether the page is UTF-8; the found fields come back in
    // the page's encoding, which is why every printed field goes through utf8.
    const autofind::FoundArticle found = autofind::findArticle(page, pageAddress, charset == PageCharset::Utf8);
    const auto utf8 = [&](const std::string& text) {
        return charset == PageCharset::Utf8 ? text : bytes::gbkToUtf8(text);
    };
    if (json) {
        // The file name is the command-line path as given, and next_page is always present, as an
        // empty string when no link was found; text mode leaves out the "next:" line instead.
        std::cout << "{\"file\": " << program::jsonString(pagePath)
                  << ", \"charset\": " << (charset == PageCharset::Utf8 ? "\"utf-8\"" : "\"gbk\"")
                  << ", \"title\": " << program::jsonString(utf8(found.title))
                  << ", \"body_html\": " << program::jsonString(utf8(found.bodyHtml))
                  << ", \"next_page\": " << program::jsonString(utf8(found.nextPage)) << "}\n";
    } else {
        std::cout << utf8(found.title) << "\n\n" << utf8(found.bodyHtml) << '\n';
        if (!found.nextPage.empty()) std::cout << "next: " << utf8(found.nextPage) << '\n';
    }
    // The output is printed before this check, so a page without a body still shows its title
    // while the exit code is 1.
    if (found.bodyHtml.empty()) std::cerr << "chengyue-extract: no article body found in " << pagePath << '\n';
    return found.bodyHtml.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (program::answersHelpOrVersion(argc, argv, "chengyue-extract", kUsage)) return 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string pagePath, address;
    bool json = false;
    // Arguments may come in any order, and --url takes the argument after it. A second path, an
    // unknown dash option or a trailing --url with no value ends with usage and exit 2.
    for (size_t i = 0; i < args.size(); ++i) {
        // "-h" takes effect only if the loop reaches it before any rejected argument.
        if (args[i] == "-h") {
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
