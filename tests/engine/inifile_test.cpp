// Profile-file semantics of readinifile and writeinifile.
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"

#include "scratchfolder.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// Each case writes the whole file, then reads it with the default "def". Matching ignores case,
// and the first key in the first matching section wins. A value is trimmed of spaces and tabs, and
// one pair of enclosing quotes is removed, so "\"\"x\"\"" gives "\"x\"". An unclosed quote stays
// in the value. A key before any section, a ";" line and a UTF-16 file with a byte-order mark all
// give the default.
TEST(IniFile, ReadsTheFirstMatchIgnoringCaseTrimmedAndUnquoted) {
    struct Case { std::string file, section, key, want; };
    const Case cases[] = {
        {"[Zevirez]\r\nEDIT1=abc\r\n", "ZEVIREZ", "edit1", "abc"},
        {"[ s ]\nk =  a b \t\n", "S", "K", "a b"},
        {"[s]\nk=\" <h1 \"\n", "s", "k", " <h1 "},
        {"[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
        {"[s]\nk=\"open\n", "s", "k", "\"open"},
        {"[s]\nk=\n", "s", "k", ""},
        {"[s]\nk=a=b\n", "s", "k", "a=b"},
        {"[s]\nk=1\nk=2\n[s]\nk=3\n", "s", "k", "1"},
        {"[s]\n[t]\nk=1\n", "s", "k", "def"},
        {"k=1\n[s]\n", "s", "k", "def"},
        {"[s]\n;k=1\n", "s", ";k", "def"},
        {"[s]\rk=cr\r", "s", "k", "cr"},
        {"\xff\xfe[\0s\0]\0\r\0\n\0k\0=\0v"s, "s", "k", "def"},  // UTF-16
        {bytes::gbk(u8"[节]\nk=值\n"), bytes::gbk(u8"节"), "k", bytes::gbk(u8"值")},
    };
    ScratchFolder dir;
    const std::string path = dir.path() + "a.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        files::writeWhole(path, c.file);
        EXPECT_EQ(readinifile(path, c.section, c.key, "def"), c.want);
    }
}

// A missing file gives the default, and so does a folder given as the file.
TEST(IniFile, MissingOrUnreadableFileGivesTheDefault) {
    ScratchFolder dir;
    EXPECT_EQ(readinifile(dir.path() + "none.ini", "s", "k", "def"), "def");
    EXPECT_EQ(readinifile(dir.path(), "s", "k", "def"), "def");  // a folder
}

// The replaced key takes the written spelling, so "A=1" becomes "a=x". A new key goes after the
// section's last key, ahead of the blank line. A new section goes at the end. Rewriting an
// existing value changes nothing, and every line break in the file comes out as CRLF.
TEST(IniFile, WriteKeepsEveryOtherLineInItsPlace) {
    ScratchFolder dir;
    const std::string path = dir.path() + "a.ini";
    files::writeWhole(path, "; comment\n[one]\nA=1\nb=2\n\n[two]\nc=3\n");
    writeinifile(path, "ONE", "a", "x");    // replaced where it stands
    writeinifile(path, "one", "new", "y");  // after the section's last key, before the blank line
    writeinifile(path, "three", "d", "z");  // a new section at the end
    writeinifile(path, "two", "c", "3");
    EXPECT_EQ(files::read(path).value_or(""),
              "; comment\r\n[one]\r\na=x\r\nb=2\r\nnew=y\r\n\r\n[two]\r\nc=3\r\n[three]\r\nd=z\r\n");
}

// Each value is written over the same key and read back unchanged. The last write shows that a
// value with a trailing space is stored in quotes.
TEST(IniFile, ValuesReadBackExactly) {
    const std::string values[] = {"<h1 ", " x", "\t", "\"q\"", "'q'", "\"", "", "a=b", "[s]", "a;b",
                                  bytes::gbk(u8" 下一页 ")};
    ScratchFolder dir;
    const std::string path = dir.path() + "a.ini";
    for (const auto& v : values) {
        SCOPED_TRACE(v);
        writeinifile(path, "s", "k", v);
        EXPECT_EQ(readinifile(path, "s", "k", "def"), v);
    }
    writeinifile(path, "s", "k", "<h1 ");
    EXPECT_EQ(files::read(path).value_or(""), "[s]\r\nk=\"<h1 \"\r\n");
}

// Each CR and each LF in the value becomes one space, so "\r\n" gives two spaces and no "[t]"
// section ever appears.
TEST(IniFile, LineBreaksInAValueCannotAddLines) {
    ScratchFolder dir;
    const std::string path = dir.path() + "a.ini";
    writeinifile(path, "s", "k", "a\r\n[t]\nx=1");
    EXPECT_EQ(readinifile(path, "s", "k", ""), "a  [t] x=1");
    EXPECT_EQ(readinifile(path, "t", "x", "none"), "none");
}

// Missing folders on the path are created. A path under a plain file, or a folder standing where
// the file should be, makes the write fail quietly.
TEST(IniFile, WriteCreatesFoldersAndIgnoresFailure) {
    ScratchFolder dir;
    const std::string deep = dir.path() + "a/b/c.ini";
    writeinifile(deep, "s", "k", "v");
    EXPECT_EQ(readinifile(deep, "s", "k", ""), "v");

    files::writeWhole(dir.path() + "plain", "x");
    EXPECT_NO_THROW(writeinifile(dir.path() + "plain/c.ini", "s", "k", "v"));
    // A path that exists but cannot be read is never replaced.
    files::makeDirs(dir.path() + "folder.ini");
    EXPECT_NO_THROW(writeinifile(dir.path() + "folder.ini", "s", "k", "v"));
    EXPECT_TRUE(files::isDir(dir.path() + "folder.ini"));
}

// The written line "[x=1" parses as a section header, so section one's last key stays "a=1" and
// "c=3" is inserted before that line. The keys "[x" and "[y]" can then never be read back.
TEST(IniFile, AKeyThatReadsAsASectionHeaderStartsASectionAtOnce) {
    ScratchFolder dir;
    const std::string path = dir.path() + "a.ini";
    files::writeWhole(path, "[one]\na=1\n\n[two]\nb=2\n");
    IniFile ini = IniFile::load(path);
    ini.write("one", "[x", "1");
    ini.write("one", "c", "3");
    ini.write("new", "[y]", "4");
    EXPECT_EQ(ini.text(), "[one]\r\na=1\r\nc=3\r\n[x=1\r\n\r\n[two]\r\nb=2\r\n[new]\r\n[y]=4\r\n");
    // As when the file is read again: the line is a section, not a key.
    EXPECT_EQ(ini.value("one", "[x"), std::nullopt);
    EXPECT_EQ(ini.value("new", "[y]"), std::nullopt);
    EXPECT_EQ(ini.value("one", "c"), "3");
}
