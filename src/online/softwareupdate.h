// The software update: the start-up version check, the download behind the upgrade panel
// with its progress labels, and the update copy that replaces the program file.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

struct AppContext;
struct AppFolders;

// The name of the update copy: its program file in the application folder and the
// one-instance key it runs under.
inline constexpr const char* kUpdateCopyTag = "vodirivor";

// A check is made at most once in this many seconds (0.4 day).
inline constexpr std::time_t kCheckSpacingSeconds = 34560;

// The time of the last check as the settings file keeps it (section "softup", key
// "uptime"): local time, "YYYY-MM-DD hh:mm:ss".
std::string formatCheckTime(std::time_t when);
// Reads that form back (also "YYYY-M-D", with or without "h:mm" or "h:mm:ss"); nothing
// for any other text.
std::optional<std::time_t> parseCheckTime(const std::string& text);
// True unless the stored time is readable and at most 0.4 day from now, either way.
bool checkIsDue(const std::string& uptimeText, std::time_t now);

// The start-up check with its spacing and network policy: 1 when the network failure
// notice was shown and the window will close, 2 when skipped or the failure was accepted
// through "notestline", otherwise the result of jcnewversion.
int testupsoft(AppContext& ctx);
// Asks the service server about a new version and acts on the reply: 0 a new version but
// the program cannot be replaced here, 1 an offer handled, 2 nothing new or the request
// failed, 3 the host was not found. A notice opens its page only when it is a web address
// and shows any other text in its message.
int jcnewversion(AppContext& ctx, const std::string& address);
// Hides the upgrade panel.
void goright(AppContext& ctx);

// Timer3 closes the main window; Timer4 fetches the offered program's signature
// (softpath + ".sig"), downloads the program and keeps it only when the signature verifies
// against ctx.releaseKey and names the offered version (ctx.offeredVersion), which must be
// later than this program's own, else deletes it and says "升级文件校验失败，已取消升级";
// Timer5 does the update copy's work.
void Timer3Timer(AppContext& ctx);
void Timer4Timer(AppContext& ctx);
void Timer5Timer(AppContext& ctx);

// The upgrade panel's labels, from the shared client's transfer events; both let the
// window process its events.
void transferBegins(AppContext& ctx, std::int64_t announced);
void transferProgresses(AppContext& ctx, std::int64_t received);
// Connects those two to the shared client's transfer hooks.
void connectUpgradePanel(AppContext& ctx);

// numerator / denominator rounded to the nearest whole number, a half to the even one.
std::int64_t roundHalfEven(std::int64_t numerator, std::int64_t denominator);
// "文件大小:<total/1024>K"
std::string sizeLabel(std::int64_t total);
// "已下载:<done/1024>K  <done/total*100>%"
std::string progressLabel(std::int64_t done, std::int64_t total);

// The downloaded program, which runs as the update copy: the application folder +
// "vodirivor". It is also the download's target (no extension to change on Linux).
std::string updateProgramFile(const AppFolders& folders);
// True when this user may replace the program file: its folder and the file are writable,
// and it is not an installed program.
bool programCanBeReplaced(const AppFolders& folders);
// Replaces the file `target` whole by a copy of `source`; the target keeps its
// permission bits (its run permission above all). False when that failed.
bool replaceProgramFile(const std::string& source, const std::string& target);

// Writes the hand-off list file for the update copy: the program file, its window name,
// the downloaded copy, the offered version and an end mark. Throws std::runtime_error when
// it cannot.
void addsjfile(const AppContext& ctx);

// The update copy's work: replace the program file named by the hand-off list, start
// it, end. `pause` waits between copy attempts (500 ms in the program).
void runUpdateCopy(AppContext& ctx, const std::function<void()>& pause);
