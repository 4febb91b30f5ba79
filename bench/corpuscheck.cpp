// corpuscheck: runs the article writer with no rule at all (smart rule, empty library)
// over a folder of saved article pages, and prints how many bodies the built-in guesses
// cut and whether every written page decodes as the charset it declares.
//
//   corpuscheck FOLDER      (every *.html below it)
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "extract/cleaning.h"
#include "state/appcontext.h"

#include "benchcontext.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <iconv.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether the whole text converts from the charset without a single invalid sequence.
bool decodesAs(const std::string& text, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1) return false;
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    return ok;
}

bool hasNonAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return (unsigned char)c >= 0x80; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corpuscheck FOLDER\n");
        return 2;
    }
    std::vector<fs::path> pages;
    for (const auto& e : fs::recursive_directory_iterator(argv[1]))
        if (e.is_regular_file() && e.path().extension() == ".html") pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());

    std::string work = (fs::temp_directory_path() / "corpuscheck-XXXXXX").string();
    if (!::mkdtemp(work.data())) return 1;
    work += "/";
    BenchContext bench(work + "app/");
    AppContext& ctx = bench.ctx;
    ctx.settings.Edit3 = work + "out/";
    ctx.settings.CheckBox9 = true;
    const std::string sourceLinkGbk = bytes::gbk(u8"原文网址:");
    const std::string sourceLinkUtf8 = reinterpret_cast<const char*>(u8"原文网址:");

    // Pass 1: the smart rule with an empty library leaves only the built-in guesses.
    int cutBefore = 0, mislabelledBefore = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
        const std::string raw = files::read(files::fromFsName(pages[n].string())).value_or("");
        const std::string page = delblockstr("", bytes::toLineList(raw), "/*", "*/", "", "");
        ctx.library.matchedRow = 0;
        // Before: the full stop of the guesses was always searched in GBK, and a page counted
        // as UTF-8 only with the quoted declaration; others were written as gb2312.
        if (clwebzn(ctx, page, "http://corpus.example/a.htm", kCutBody, PageCharset::Gbk).size() < 4) continue;
        ++cutBefore;
        if (!bytes::containsNoCase(raw, "charset=utf-8\"") && hasNonAscii(raw)) ++mislabelledBefore;
    }
    std::printf("pages: %zu\n", pages.size());
    std::printf("before: cut by the built-in guesses %d, of those written as gb2312 while holding UTF-8 %d\n", cutBefore,
                mislabelledBefore);

    const auto writeAll = [&](const char* label) {
        int cut = 0, written = 0, declaredUtf8 = 0, ok = 0;
        for (size_t n = 0; n < pages.size(); ++n) {
            const std::string raw = files::read(files::fromFsName(pages[n].string())).value_or("");
            auto& a = ctx.article;
            a.currentAddress = a.articleAddress = "http://corpus.example/" + std::to_string(n) + ".htm";
            a.articleText.clear();
            a.pageCounter = 1;
            ctx.library.matchedRow = 0;
            const std::string result = clwebnl(ctx, 0, "", raw, 0);
            finishArticle(ctx);  // its next page is not followed: the article ends here
            if (result == "no") continue;
            ++cut;
            const auto out = files::read(ctx.settings.Edit3.get() + std::to_string(n) + ".htm");
            if (!out) {
                std::printf("  not written: %s\n", pages[n].c_str());
                continue;
            }
            ++written;
            const bool utf8 = out->find("charset=utf-8\"") != std::string::npos;
            declaredUtf8 += utf8;
            // The source link closes an article: only a page without a next page has it.
            const bool linkOk =
                !result.empty() || out->find(utf8 ? sourceLinkUtf8 : sourceLinkGbk) != std::string::npos;
            // A gb2312 page must not be UTF-8 in disguise (GBK decoding accepts most UTF-8 bytes).
            const bool decodes = utf8 ? decodesAs(*out, "UTF-8") : decodesAs(*out, "GBK") && !decodesAs(*out, "UTF-8");
            if (decodes && linkOk) ++ok;
            else
                std::printf("  %s: declares %s, %s\n", pages[n].c_str(), utf8 ? "utf-8" : "gb2312",
                            decodes ? "source link in the wrong charset" : "does not decode as declared");
        }
        std::printf("%s: cut %d, written %d (declared utf-8 %d), decode as declared %d\n", label, cut, written,
                    declaredUtf8, ok);
        return ok == written;
    };
    bool good = writeAll("after, built-in guesses only");
    // Pass 2: a manual rule that takes the whole body, so that every page is written.
    ctx.settings.RadioButton3 = false;
    ctx.settings.RadioButton4 = true;
    ctx.settings.Edit37 = "<body";
    ctx.settings.Edit38 = "</body>";
    ctx.settings.Edit39 = "";
    good = writeAll("after, whole body by a manual rule") && good;

    std::error_code ec;
    fs::remove_all(work, ec);
    return good ? 0 : 1;
}
