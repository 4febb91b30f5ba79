// Starting a program detached from this one.
#include "base/files.h"
#include "base/process.h"

#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Process, StartsAProgramInItsWorkFolder) {
    ScratchFolder dir;
    const std::string script = dir.path() + "bin/started";
    files::writeWhole(script, "#!/bin/sh\npwd > started-in\n", 0755);
    files::makeDirs(dir.path() + "work/");
    ASSERT_TRUE(startDetachedProgram(script, dir.path() + "work/"));
    const std::string marker = dir.path() + "work/started-in";
    for (int i = 0; i < 500 && files::size(marker) <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(files::read(marker).value_or(""), dir.path() + "work\n");
}

TEST(Process, TellsWhenItCannotStart) {
    ScratchFolder dir;
    files::writeWhole(dir.path() + "plain", "#!/bin/sh\n", 0644);
    files::writeWhole(dir.path() + "runnable", "#!/bin/sh\n", 0755);
    EXPECT_FALSE(startDetachedProgram(dir.path() + "missing", dir.path()));
    EXPECT_FALSE(startDetachedProgram(dir.path() + "plain", dir.path()));
    EXPECT_FALSE(startDetachedProgram(dir.path() + "runnable", dir.path() + "no-folder/"));
    EXPECT_FALSE(startDetachedProgram("", dir.path()));
}
