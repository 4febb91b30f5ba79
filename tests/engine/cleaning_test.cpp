// Block removal between markers, in a text and in a file, and the body cleaner.
#include "extract/cleaning.h"

#include "base/bytes.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

TEST(DelBlockStr, RemovesAcceptedBlocksAndGivesTheLineListForm) {
    struct Case { std::string text, start, end, have, notHave, want; };
    const Case cases[] = {
        {"<p>a<SCRIPT>x</script>b</p>", "<script", "</script>", "", "", "<p>ab</p>\r\n"},
        {"a\r<!--x\ny-->b\nc", "<!--", "-->", "", "", "a\r\nb\r\nc\r\n"},
        // Nested start markers extend the block to the end marker that closes the outer one.
        {"<script>document.write('<script src=x></script>');</script>tail", "<script", "</script>", "", "", "tail\r\n"},
        {"<div>a<div>b</div>c</div>d<div>e</div>", "<div", "</div>", "", "", "d\r\n"},
        // An inner block that is never closed ends the extension; the block so far goes.
        {"<div>a<div>b</div>c", "<div", "</div>", "", "", "c\r\n"},
        // An unterminated start marker stays with everything after it, also after a removal.
        {"a<script>x", "<script", "</script>", "", "", "a<script>x\r\n"},
        {"<script>1</script>a<script>x", "<script", "</script>", "", "", "a<script>x\r\n"},
        {"abc<script", "<script", "</script>", "", "", "abc<script\r\n"},
        {"<div>ad</div><div>news</div>", "<div", "</div>", "ad", "", "<div>news</div>\r\n"},
        {"<div>ad</div><div>news</div>", "<div", "</div>", "", "ad", "<div>ad</div>\r\n"},
        {"<DIV>News</DIV>x", "<div", "</div>", "ad", "", "<DIV>News</DIV>x\r\n"},
        // Filters are lower-cased and then matched with exact case.
        {"<div>AD</div>", "<div", "</div>", "AD", "", "<div>AD</div>\r\n"},
        {"<div>ad</div>", "<div", "</div>", "AD", "", "\r\n"},
        // End markers taken in by nesting are seen by the filters in lower case.
        {"<DIV>x<DIV>y</DIV>z</DIV>", "<div", "</div>", "</div>", "", "\r\n"},
        // Empty markers remove nothing.
        {"a\rb<x></x>", "", "</x>", "", "", "a\r\nb<x></x>\r\n"},
        {"a\rb<x></x>", "<x>", "", "", "", "a\r\nb<x></x>\r\n"},
        {std::string("a\0<s>\xff</s>b\xff", 12), "<s>", "</s>", "", "", std::string("a\0b\xff\r\n", 6)},
        {"", "<s>", "</s>", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(delblockstr("", c.text, c.start, c.end, c.have, c.notHave), c.want);
    }
}

class DelBlockStrFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("chengyue_cleaning_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string path(const std::string& gbkName) const { return files::fromFsName(m_dir.string()) + "/" + gbkName; }

    fs::path m_dir;
};

TEST_F(DelBlockStrFile, RewritesTheFileOnlyWhenABlockWasRemoved) {
    const std::string withBlock = path(bytes::gbk(u8"文章.htm"));
    files::writeWhole(withBlock, "a<!--x-->b\n");
    EXPECT_EQ(delblockstr(withBlock, "", "<!--", "-->", "", ""), "ab\r\n");
    EXPECT_EQ(files::read(withBlock), "ab\r\n");

    const std::string without = path("plain.htm");
    files::writeWhole(without, "a\nb\n");
    const auto stamp = fs::last_write_time(files::fsName(without));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(delblockstr(without, "", "<!--", "-->", "", ""), "a\r\nb\r\n");
    EXPECT_EQ(files::read(without), "a\nb\n");
    EXPECT_EQ(fs::last_write_time(files::fsName(without)), stamp);

    // A kept block does not count as a removal either.
    files::writeWhole(without, "<!--keep-->\n");
    EXPECT_EQ(delblockstr(without, "", "<!--", "-->", "ad", ""), "<!--keep-->\r\n");
    EXPECT_EQ(files::read(without), "<!--keep-->\n");
}

TEST_F(DelBlockStrFile, TextGivenOrFileMissingLeavesTheFileSystemAlone) {
    const std::string file = path("page.htm");
    files::writeWhole(file, "a<!--x-->b");
    EXPECT_EQ(delblockstr(file, "c<!--y-->d", "<!--", "-->", "", ""), "cd\r\n");
    EXPECT_EQ(files::read(file), "a<!--x-->b");

    const std::string missing = path("missing.htm");
    EXPECT_EQ(delblockstr(missing, "", "<!--", "-->", "", ""), "");
    EXPECT_FALSE(files::exists(missing));
    EXPECT_EQ(delblockstr(files::fromFsName(m_dir.string()), "", "<!--", "-->", "", ""), "");
    EXPECT_EQ(delblockstr("", "", "<!--", "-->", "", ""), "");
}

TEST(ClWebClear, RemovesScriptsFramesAndLinkTagsByFlag) {
    struct Case { std::string text; bool scripts, frames, links; std::string want; };
    const Case cases[] = {
        {"<p>a<SCRIPT>x</script>b</p>", true, false, false, "<p>ab</p>\r\n"},
        {"<script>document.write('<script src=x></script>');</script>tail", true, false, false, "tail\r\n"},
        // Only frames with attributes are taken out.
        {"x<iframe>y</iframe>z<IFRAME src=a>b</IFRAME>w", false, true, false, "x<iframe>y</iframe>zw\r\n"},
        {"<A HREF='x'>text</a>", false, false, true, "text\r\n"},
        // Closing tags go only when one is written in lower case, then in any case.
        {"<a href=x>t</A>", false, false, true, "t</A>\r\n"},
        {"<a href=x>t</A><a href=y>u</a>", false, false, true, "tu\r\n"},
        {"<script><a href=1></script>k<iframe src=2></iframe>", true, true, true, "k\r\n"},
        {"a\nb<script>x</script>", false, false, false, "a\nb<script>x</script>"},
        {"", true, true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clwebclear(c.text, c.scripts, c.frames, c.links), c.want);
    }
}
