// What every program of the project shares: its answers to --help and --version, the
// folder of the data installed with it, and JSON strings for the tools' output.
#pragma once

#include <string>

namespace program {

// When an argument is "--help" or "--version" (the first of them counts), prints the usage,
// or the program's name and version, to standard output and returns true: the program then
// ends with exit code 0 and does nothing else.
bool answersHelpOrVersion(int argc, char** argv, const std::string& name, const std::string& usage);

// The data installed with a program that sits in "<prefix>/bin/": "<prefix>/share/chengyue/"
// when that folder exists, else empty (a build tree, a copied program folder). GBK paths;
// the program folder and the result end with "/".
std::string installedDataFolder(const std::string& programFolder);

// A UTF-8 text as a JSON string, quotes included; stray bytes of a page that is not quite
// UTF-8 become U+FFFD.
std::string jsonString(const std::string& utf8);

}  // namespace program
