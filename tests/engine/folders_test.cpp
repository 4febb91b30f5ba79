// The data folder: where the program writes at run time, beside itself or, installed or
// read-only, in $XDG_DATA_HOME/chengyue/; and where the article template comes from.
#include "app/lifecycle.h"
#include "app/startup.h"
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "online/softwareupdate.h"
#include "state/appcontext.h"

#include "fakehost.h"
#include "scopedenv.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using bytes::gbk;

namespace {

// Root may write anywhere, so the tests read what a user may from the mode bits.
bool ownerMayWrite(const std::string& folder) {
    struct stat st {};
    return ::stat(files::fsName(folder).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

// A scratch tree with the environment of a user whose data home is data/.
struct Tree {
    ScratchFolder dir;
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir.path() + "data").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() + "config").c_str()};
    ScopedEnv tmp{"TMPDIR", (dir.path() + "tmp").c_str()};

    std::string path(const std::string& relative) const { return dir.path() + relative; }
    std::string moved() const { return path("data/chengyue/"); }
    // A program installed under usr/, with its template in usr/share/chengyue/.
    std::string installProgram() const {
        files::writeWhole(path("usr/bin/chengyue"), "program");
        files::writeWhole(path("usr/share/chengyue/model.htm"), "<title>vktitle</title>installed vk正文内容");
        return path("usr/bin/chengyue");
    }
};

}  // namespace

TEST(DataFolder, StaysBesideAWritableProgramAndMovesOutOfAnInstalledOrReadOnlyOne) {
    Tree tree;
    files::writeWhole(tree.path("build/chengyue"), "program");
    files::makeDirs(tree.path("readonly/"));
    ASSERT_EQ(::chmod(tree.path("readonly").c_str(), 0555), 0);
    tree.installProgram();

    struct Case { const char* program; std::string dataFolder, installed; };
    const Case cases[] = {
        {"build/chengyue", tree.path("build/"), ""},
        {"readonly/chengyue", tree.moved(), ""},
        // Installed, it never writes beside itself, even where it could (as root in /usr/bin).
        {"usr/bin/chengyue", tree.moved(), tree.path("usr/share/chengyue/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const AppFolders f = makeFolders(tree.path(c.program), ownerMayWrite);
        EXPECT_EQ(f.appFolder, files::folderOf(tree.path(c.program)));
        EXPECT_EQ(f.dataFolder, c.dataFolder);
        EXPECT_EQ(f.installedDataFolder, c.installed);
        EXPECT_EQ(libraryFolder(f), c.dataFolder + "inifile/");
        EXPECT_TRUE(files::isDir(libraryFolder(f)));
        EXPECT_EQ(f.handoffFile, f.appFolder + "vkwebsjlist");  // the update replaces the program where it is
    }
    EXPECT_FALSE(files::exists(tree.path("readonly/inifile")));
    EXPECT_FALSE(files::exists(tree.path("usr/bin/inifile")));
    // Nor does the software update replace an installed program.
    EXPECT_TRUE(programCanBeReplaced(makeFolders(tree.path("build/chengyue"), ownerMayWrite)));
    EXPECT_FALSE(programCanBeReplaced(makeFolders(tree.path("usr/bin/chengyue"), ownerMayWrite)));

    // The system's own answer, which the program uses, agrees for anyone but root.
    EXPECT_TRUE(folderIsWritable(tree.path("build/")));
    if (::geteuid() != 0) {
        EXPECT_FALSE(folderIsWritable(tree.path("readonly/")));
    }
    ::chmod(tree.path("readonly").c_str(), 0755);
}

TEST(DataFolder, FollowsXdgDataHomeOrTheHomeFolder) {
    Tree tree;
    ScopedEnv home("HOME", tree.path("Home").c_str());
    const std::string program = tree.installProgram();
    struct Case { const char* dataHome; std::string want; };
    const Case cases[] = {
        {"/absolute/", "/absolute/chengyue/"},
        {nullptr, tree.path("Home/.local/share/chengyue/")},
        {"relative", tree.path("Home/.local/share/chengyue/")},  // only an absolute path counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(makeFolders(program, ownerMayWrite).dataFolder, c.want);
    }
}

TEST(DataFolder, TheTemplateIsTheUsersOwnElseTheInstalledOne) {
    Tree tree;
    AppFolders f;
    f.dataFolder = tree.path("data/chengyue/");
    const std::string own = f.dataFolder + "inifile/model.htm", installed = tree.path("usr/share/chengyue/model.htm");
    files::makeDirs(tree.path("usr/share/chengyue/"));
    f.installedDataFolder = tree.path("usr/share/chengyue/");
    EXPECT_EQ(templateFile(f), own);  // neither: a failure names the place a template belongs
    files::writeWhole(installed, "installed");
    EXPECT_EQ(templateFile(f), installed);
    files::writeWhole(own, "own");
    EXPECT_EQ(templateFile(f), own);
    f.installedDataFolder.clear();  // not installed: only the data folder's
    files::remove(own);
    EXPECT_EQ(templateFile(f), own);
}

// An installed program starts with the data folder as its output folder and writes its
// articles there from the installed template; nothing lands beside the program.
TEST(DataFolder, AnInstalledProgramWritesItsArticlesIntoTheDataFolder) {
    Tree tree;
    const std::string program = tree.installProgram();
    FakeHost host;
    AppContext ctx;
    ctx.host = &host;
    ASSERT_TRUE(FormCreate(ctx, program, "\"" + program + "\""));
    EXPECT_EQ(ctx.folders.dataFolder, tree.moved());
    EXPECT_EQ(ctx.settings.Edit3.get(), tree.moved());

    ctx.settings.Edit3 = "";
    ctx.settings.RadioButton3 = false;
    ctx.settings.RadioButton4 = true;
    ctx.article.currentAddress = ctx.article.articleAddress = "http://a.com/n/7.htm";
    ctx.article.pageCounter = 1;
    clwebnl(ctx, 0, "", "<html><body><h1 class=t>T</h1><div class=\"content\">body</div></body></html>", 0);
    const std::string out = tree.moved() + gbk(u8"采集数据/");
    EXPECT_EQ(ctx.settings.Edit3.get(), out);
    EXPECT_NE(files::read(out + "7.htm").value_or("").find("installed"), std::string::npos);
    EXPECT_FALSE(files::exists(tree.path("usr/bin/inifile")));
}
