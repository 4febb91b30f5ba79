// Starting another program as a process of its own.
#pragma once

#include <string>

// Starts the program file in its own session with workFolder as its current folder (none
// when empty), no arguments, and this program's environment; it is not waited for and
// outlives this program. False when it could not be started (missing, not executable).
bool startDetachedProgram(const std::string& gbkPath, const std::string& gbkWorkFolder);
