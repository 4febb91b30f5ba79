// Files per second of the replace, delete and title passes over a generated folder of collected article pages.
#include "base/bytes.h"
#include "base/files.h"
#include "reprocess/replacepass.h"
#include "reprocess/titlepass.h"
#include "state/appcontext.h"

#include "quiethost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using bytes::gbk;

// An article page as the collector writes it, of about `size` bytes: GBK text, links, an advert
// block, a script and a comment in the body.
std::string makeArticle(int number, size_t size) {
    const std::string unit =
        gbk(u8"<p>这是采集到的文章正文，第") + std::to_string(number) +
        gbk(u8"段。News text of the article, <a href=\"http://www.example.com/a/1.htm\">相关链接</a>。</p>\r\n"
            "<div class=ad>广告<div class=ad-inner>推广</div></div>\r\n"
            "<script type=\"text/javascript\">var x = 1;</script><!-- comment -->\r\n"
            "<p>版权所有 www.example.com<br>第二段文字，继续正文内容。</p>\r\n");
    std::string page = gbk(u8"<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                           "charset=gb2312\">\r\n<title>旧标题</title>\r\n</head>\r\n<body>\r\n<h1>文章标题") +
                       std::to_string(number) + "</h1>\r\n<div id=vkcontent>\r\n";
    while (page.size() < size) page += unit;
    return page + "</div>\r\n</body>\r\n</html>\r\n";
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Writes `count` pages and their import list into `folder`; returns the list file.
std::string makeFolder(const std::string& folder, int count, size_t pageSize) {
    std::vector<std::string> list{gbk(u8"澄岳文编软件导入文件列表")};
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + std::to_string(100000 + i) + ".htm";
        files::writeWholeUnsynced(path, makeArticle(i, pageSize));
        list.push_back(path);
    }
    const std::string listFile = folder + gbk(u8"导入文件列表.txt");
    files::writeWhole(listFile, bytes::joinLines(list));
    return listFile;
}

void timePass(const char* name, void (*pass)(AppContext&), AppContext& ctx, QuietHost& host, int count) {
    host.lastMessage.clear();
    // Earlier writes still on their way to the disk would otherwise be counted against this pass.
    ::sync();
    const auto wallBegin = std::chrono::steady_clock::now();
    const double cpuBegin = cpuSeconds();
    pass(ctx);
    const double cpu = cpuSeconds() - cpuBegin;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
    const bool ok = host.lastMessage == gbk(u8"处理成功");
    std::printf("  %-8s %6d files  %7.2f s wall  %7.0f files/s  (%.2f s processor, %.0f files/s)%s\n", name, count,
                wall, count / wall, cpu, count / cpu, ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 10000;
    const size_t pageSize = argc > 2 ? size_t(std::atol(argv[2])) : 50 * 1024;
    if (largest <= 0 || pageSize == 0) {
        std::fprintf(stderr, "usage: reprocessbench [files, default 10000] [page bytes, default 51200]\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/chengyue-reprocessbench-XXXXXX";
    if (!::mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("reprocessing passes, pages of about %zu bytes, in %s\n", pageSize, root.c_str());

    QuietHost host;
    AppContext ctx;
    ctx.host = &host;
    CollectorSettings& s = ctx.settings;
    s.Edit5 = "www.example.com";
    s.Edit8 = "www.example.org";
    s.Edit10 = gbk(u8"版权所有");
    s.Edit11 = gbk(u8"版权");
    s.Edit12 = "<br>";
    s.Edit13 = "<br />";
    s.Edit14 = gbk(u8"相关链接");
    s.Edit15 = gbk(u8"链接");
    s.Edit21 = "<div class=ad";
    s.Edit22 = "</div>";
    s.Edit23 = gbk(u8"广告");
    s.Edit25 = "<script";
    s.Edit26 = "</script>";
    s.Edit29 = "<!--";
    s.Edit30 = "-->";
    s.ComboBox3.items = {"<h1"};
    s.ComboBox4.items = {"</h1>"};

    // A quarter, a half and the whole amount, so that the growth with the number of files shows.
    for (const int count : {largest / 4, largest / 2, largest}) {
        if (count <= 0) continue;
        const std::string folder = root + "/" + std::to_string(count) + "/";
        s.Edit9 = makeFolder(folder, count, pageSize);
        timePass("replace", Button15Click, ctx, host, count);
        timePass("delete", Button27Click, ctx, host, count);
        timePass("title", Button17Click, ctx, host, count);
        std::error_code ec;
        std::filesystem::remove_all(files::fsName(folder), ec);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
