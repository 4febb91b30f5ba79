// The service server: which host serves it, every request path it answers, and the fields of its replies.
#pragma once

#include "base/version.h"

#include <string>

// The host (with an optional ":port") used when neither CHENGYUE_SERVER nor the
// settings file names one: the bundled service server on loopback.
inline constexpr const char* kDefaultServiceHost = "127.0.0.1:8765";

// Request paths. Values are appended to the query unencoded.
inline constexpr const char* kPzVersionPath = "/dudadavod/updatepz/pzversion.asp?user=";   // + e-mail
inline constexpr const char* kLibraryFileFolder = "/dudadavod/updatepz/";                  // + file name + ".zip"
inline constexpr const char* kLibraryFileExt = ".zip";
inline constexpr const char* kRuleReportPath = "/dudadavod/getadd/vkput.asp?webbz=";       // + the rule fields
inline constexpr const char* kSoftUpdatePath = "/dudadavod/softupdate/softup.asp?softver=" CHENGYUE_VERSION;
inline constexpr const char* kPopularSitesPath = "/dudadavod/getadd/vkgetadd.asp";
inline constexpr const char* kBannerPath = "/dudadavod/btweb/btweb.asp";
inline constexpr const char* kHelpPath = "/dudadavod/vkwebhelp/index.htm";
// The start-up notice pages, on the same host.
inline constexpr const char* kNoticePath = "/setmainweb/";

// The service host: the environment variable CHENGYUE_SERVER when set, else the key
// "server" in section "SOFTPZ" of the main settings file, else kDefaultServiceHost.
// A leading "http://" and a trailing "/" are dropped.
std::string serviceHost(const std::string& iniFile);
// "http://" + host + path.
std::string serviceUrl(const std::string& iniFile, const std::string& path);

// The text after the first exact occurrence of tag up to the next "!=!" (or the end);
// empty when the tag does not occur.
std::string getreplyfield(const std::string& tag, const std::string& reply);
