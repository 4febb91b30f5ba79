// The list file of the reprocessing tab: choosing it, finding the files it names, and the frame of a pass over them.
#include "reprocess/listfile.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "state/appcontext.h"

#include <exception>
#include <unordered_set>

namespace {

// Position just after the last path separator ("\", ":" or "/") of a GBK path, 0 when there is none.
// Double-byte characters are stepped over whole: their second byte may be a "\".
size_t fileNameStart(const std::string& gbkPath) {
    size_t start = 0;
    for (size_t i = 0; i < gbkPath.size(); i += bytes::gbkCharLength(gbkPath, i)) {
        const char c = gbkPath[i];
        if (c == '\\' || c == ':' || c == '/') start = i + 1;
    }
    return start;
}

}  // namespace

void Button16Click(AppContext& ctx) {
    const std::string& iniFile = ctx.folders.iniFile;
    const FileDialogOptions options{bytes::gbk(u8"选择处理的列表文件"), bytes::gbk(u8"列表文件(*.txt)|*.txt"), "",
                              readinifile(iniFile, "SOFTini", "clfile", "")};
    const auto path = ctx.host->chooseOpenFile(options);
    if (!path) return;
    writeinifile(iniFile, "SOFTini", "clfile", *path);
    ctx.settings.Edit9 = *path;
}

std::string resolveListedFile(const std::string& listFolder, const std::string& line) {
    if (files::isFile(line)) return line;
    const std::string beside = listFolder + line.substr(fileNameStart(line));
    return files::isFile(beside) ? beside : std::string();
}

void runListedFilePass(AppContext& ctx, const std::function<void(const std::string& path)>& perFile) {
    const std::string listFile = ctx.settings.Edit9.get();
    if (!files::isFile(listFile)) return;
    try {
        const std::string listFolder = files::folderOf(listFile);
        // A file the list names more than once is changed once: a pass is not idempotent.
        std::unordered_set<std::string> done;
        for (const auto& line : bytes::splitLines(files::readOrThrow(listFile))) {
            const std::string path = resolveListedFile(listFolder, line);
            if (!path.empty() && done.insert(files::canonical(path)).second) perFile(path);
            ctx.host->processEvents();
        }
    } catch (const std::exception& e) {
        // The file errors name the file; the pass ends here and the files before it stay changed.
        ctx.host->messageBox(e.what());
        return;
    }
    ctx.host->messageBox(passDoneText());
}

const std::string& passDoneText() {
    static const std::string text = bytes::gbk(u8"处理成功");
    return text;
}
