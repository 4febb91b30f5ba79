// A context for running handlers in a benchmark: a quiet host and a program folder that holds
// the shipped article template.
#pragma once

#include "base/files.h"
#include "state/appcontext.h"

#include "quiethost.h"

#include <string>

struct BenchContext {
    QuietHost host;
    AppContext ctx;

    // `programFolder` ends with "/".
    explicit BenchContext(const std::string& programFolder) {
        ctx.host = &host;
        ctx.folders.appFolder = ctx.folders.dataFolder = programFolder;
        files::writeWhole(programFolder + "inifile/model.htm",
                          files::readOrThrow(CHENGYUE_SOURCE_DIR "/data/inifile/model.htm"));
    }
};
