// The output folder buttons: choosing the folder and opening it.
#include "collect/outputfolder.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "state/appcontext.h"

namespace {

const std::string kChooseFolderTitle = bytes::gbk(u8"选择保存数据的文件夹");

}  // namespace

void Button2Click(AppContext& ctx) {
    // The dialog opens where the data goes now.
    const auto chosen = ctx.host->chooseFolder(kChooseFolderTitle, ctx.settings.Edit3.get());
    if (!chosen) return;
    std::string folder = *chosen;
    if (folder.empty() || folder.back() != '/') folder += '/';
    ctx.settings.Edit3 = folder;
    writeinifile(ctx.folders.iniFile, kSettingsSection, "savepath", folder);
}

void Button30Click(AppContext& ctx) {
    if (ctx.settings.Edit3->empty() || ctx.settings.Edit3->back() != '/') ctx.settings.Edit3 = ctx.settings.Edit3.get() + "/";
    const std::string folder = ctx.settings.Edit3.get();
    files::makeDirs(folder);  // a folder that cannot be made is reported by the desktop, if at all
    ctx.host->openExternally(folder);
}
