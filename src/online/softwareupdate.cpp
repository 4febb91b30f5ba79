// The software update: check, download with progress, and the update copy's replacement.
#include "online/softwareupdate.h"

#include "base/address.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "base/timestamp.h"
#include "base/version.h"
#include "online/fileftpdown.h"
#include "online/releasesignature.h"
#include "online/servicepaths.h"
#include "state/appcontext.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kCheckSection = "softup";
const std::string kCheckKey = "uptime";

const std::string& kUpdateFailed = bytes::gbk(u8"软件升级失败！");
const std::string& kNetworkDown = bytes::gbk(u8"检测新版本失败，可能是网络不通，请关闭软件，稍候再登录");
const std::string& kNotWritable =
    bytes::gbk(u8"检测到有新版本，但由于本软件是保存在光盘等不可写，因此不能进行升级");
const std::string& kNoticePrefix = bytes::gbk(u8"提示");
const std::string& kForcedPrefix = bytes::gbk(u8"强制");
const std::string& kNewVersionNotice = bytes::gbk(u8"检测到有新版本，请下载升级使用，谢谢");
const std::string& kNewVersionForced = bytes::gbk(u8"检测到有新版本，请下载升级后才能使用，谢谢");
const std::string& kNotSigned = bytes::gbk(u8"升级文件校验失败，已取消升级");
const std::string& kSizeCaption = bytes::gbk(u8"文件大小:");
const std::string& kProgressCaption = bytes::gbk(u8"已下载:");

void recordCheckTime(const AppContext& ctx) {
    writeinifile(ctx.folders.iniFile, kCheckSection, kCheckKey, formatCheckTime(std::time(nullptr)));
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The address names a file to download: its last three characters (taken before
// trimming), lower-cased and trimmed, are "exe", "rar" or "zip".
bool namesProgramFile(const std::string& softpath) {
    const std::string tail = bytes::trim(bytes::lowerAscii(softpath.substr(softpath.size() < 3 ? 0 : softpath.size() - 3)));
    return tail == "exe" || tail == "rar" || tail == "zip";
}

// A notice's page text is shown up to this many bytes.
constexpr size_t kShownPageBytes = 200;

// At most kShownPageBytes of a GBK text, cut between two characters.
std::string shortened(const std::string& gbkText) {
    size_t end = 0;
    while (end < gbkText.size() && end + bytes::gbkCharLength(gbkText, end) <= kShownPageBytes)
        end += bytes::gbkCharLength(gbkText, end);
    return end < gbkText.size() ? gbkText.substr(0, end) + "..." : gbkText;
}

// Opens a notice's page when it is a web address and returns the text of the notice.
// Anything else is shown below the notice and never opened: it could name a program.
std::string openNoticePage(AppContext& ctx, const std::string& page, const std::string& notice) {
    const std::string address = bytes::trim(page);
    if (address.empty()) return notice;
    if (!isWebAddress(address)) return notice + "\n" + shortened(address);
    ctx.host->openExternally(address);
    return notice;
}

// The signature file beside the offered program, or nothing when the server has none
// (or sends something far too long for one). Throws HttpError when the server cannot be
// reached at all.
std::optional<std::string> fetchSignature(AppContext& ctx) {
    HttpClient& http = ctx.http;
    const std::int64_t usualLimit = http.limits.maxBody;
    http.limits.maxBody = releasesignature::kMaxSignatureFileBytes;
    try {
        std::string signature = http.get(downloadAddress(ctx.softpath) + ".sig");
        http.limits.maxBody = usualLimit;
        return signature;
    } catch (const HttpError& e) {
        http.limits.maxBody = usualLimit;
        if (e.kind() == HttpError::Kind::Status || e.kind() == HttpError::Kind::TooLarge) return std::nullopt;
        throw;
    }
}

// The signature names the version the reply offered, and that version is later than this
// program's: a release the maintainer signed is otherwise still no update, as an older one
// offered again would take the program back to it. Blanks around the offered version
// (a line end after it in the reply file) are no part of it.
bool namesNewerOffer(const std::string& signature, const std::string& offeredVersion) {
    const auto signedFile = releasesignature::readSignatureFile(signature);
    const std::string offered = bytes::trim(offeredVersion);
    return signedFile && signedFile->version == offered && releasesignature::isNewerVersion(offered, kVersion);
}

// The permission bits of a file, or nothing when it cannot be looked at.
std::optional<unsigned> modeOf(const std::string& gbkPath) {
    struct stat st {};
    if (::stat(files::fsName(gbkPath).c_str(), &st) != 0) return std::nullopt;
    return unsigned(st.st_mode & 07777);
}

// One whole number of a date or time; false when the text has none at `pos`.
bool readNumber(const std::string& text, size_t& pos, int maxDigits, int& out) {
    const size_t start = pos;
    while (pos < text.size() && pos - start < size_t(maxDigits) && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return false;
    std::from_chars(text.data() + start, text.data() + pos, out);
    return true;
}

bool readMark(const std::string& text, size_t& pos, char mark) {
    if (pos >= text.size() || text[pos] != mark) return false;
    ++pos;
    return true;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::string formatCheckTime(std::time_t when) { return localTimestamp(when); }

std::optional<std::time_t> parseCheckTime(const std::string& rawText) {
    const std::string text = bytes::trim(rawText);
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(text, pos, 4, year) || !readMark(text, pos, '-') || !readNumber(text, pos, 2, month) ||
        !readMark(text, pos, '-') || !readNumber(text, pos, 2, day))
        return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != ' ') return std::nullopt;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (!readNumber(text, pos, 2, hour) || !readMark(text, pos, ':') || !readNumber(text, pos, 2, minute))
            return std::nullopt;
        if (pos < text.size() && (!readMark(text, pos, ':') || !readNumber(text, pos, 2, second)))
            return std::nullopt;
        if (pos != text.size()) return std::nullopt;
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    if (when == std::time_t(-1)) return std::nullopt;
    return when;
}

bool checkIsDue(const std::string& uptimeText, std::time_t now) {
    // An unreadable time counts as two days ago.
    const std::time_t last = parseCheckTime(uptimeText).value_or(now - 2 * 86400);
    const std::time_t apart = last > now ? last - now : now - last;
    return apart > kCheckSpacingSeconds;
}

void goright(AppContext& ctx) { ctx.window.Panel4Visible = false; }

int testupsoft(AppContext& ctx) {
    if (ctx.folders.programPath.find(kUpdateCopyTag) != std::string::npos) return 2;  // the update copy never checks
    if (!checkIsDue(readinifile(ctx.folders.iniFile, kCheckSection, kCheckKey, ""), std::time(nullptr))) {
        goright(ctx);
        return 2;
    }
    const int result = jcnewversion(ctx, serviceUrl(ctx.folders.iniFile, kSoftUpdatePath));
    if (result != 3) return result;

    if (files::exists(ctx.folders.appFolder + "notestline")) {
        ctx.host->messageBox(kUpdateFailed);
        goright(ctx);
        return 2;
    }
    ctx.window.Panel1Caption = kNetworkDown;
    ctx.host->messageBox(kNetworkDown);
    ctx.window.Timer3.enabled = true;  // only once the box is gone
    return 1;
}

int jcnewversion(AppContext& ctx, const std::string& address) {
    std::string reply;
    try {
        reply = ctx.http.get(address);
    } catch (const std::exception& e) {
        const auto* http = dynamic_cast<const HttpError*>(&e);
        if (http && http->kind() == HttpError::Kind::HostNotFound) return 3;
        goright(ctx);
        return 2;
    }

    ctx.softpath = getreplyfield("!=!softpath!=!", reply);
    ctx.offeredVersion = getreplyfield("!=!bookver!=!", reply);
    std::string& softpath = ctx.softpath;
    if (softpath.empty()) {
        goright(ctx);
        recordCheckTime(ctx);
        return 2;
    }
    if (!programCanBeReplaced(ctx.folders)) {
        // The time is not recorded, so the next start asks again.
        ctx.host->messageBox(kNotWritable);
        goright(ctx);
        return 0;
    }

    if (namesProgramFile(softpath)) {
        ctx.window.Panel4Visible = true;
        ctx.window.Timer4.enabled = true;
    } else {
        if (startsWith(softpath, kNoticePrefix)) {
            softpath.erase(0, kNoticePrefix.size());
            const std::string notice = openNoticePage(ctx, softpath, kNewVersionNotice);
            goright(ctx);
            ctx.host->messageBox(notice);
        }
        if (startsWith(softpath, kForcedPrefix)) {
            softpath.erase(0, kForcedPrefix.size());
            ctx.host->messageBox(openNoticePage(ctx, softpath, kNewVersionForced));
            ctx.window.Timer3.enabled = true;
        }
    }
    recordCheckTime(ctx);
    return 1;
}

void Timer3Timer(AppContext& ctx) {
    ctx.window.Timer3.enabled = false;
    ctx.host->closeMainWindow();
}

void Timer4Timer(AppContext& ctx) {
    ctx.window.Timer4.enabled = false;
    const std::string target = updateProgramFile(ctx.folders);
    files::remove(target);
    std::optional<std::string> signature;
    try {
        // The signature first: a release without one is not worth its download.
        signature = fetchSignature(ctx);
    } catch (const std::exception&) {
        // The server is out of reach: a failed download like any other.
        goright(ctx);
        return;
    }
    // A signature for another version than offered, or for no newer one, refuses the
    // release before its download.
    const bool offered = signature && namesNewerOffer(*signature, ctx.offeredVersion);
    if (offered) {
        ctx.http.transfer = TransferState{};  // the progress labels tell of the program alone
        try {
            fileftpdown(ctx, ctx.softpath, target, 1);
        } catch (const std::exception&) {
            // A resumption whose probe failed, or a hand-off list that cannot be written:
            // a failed download like any other, told by the missing file below.
        }
        if (!files::isFile(target)) {
            goright(ctx);
            return;
        }
    }
    // Only a program that the maintainer signed as the offered, newer version is ever started.
    if (!offered || releasesignature::verifyFile(ctx.releaseKey, target, *signature) != releasesignature::Verdict::Good) {
        files::remove(target);
        goright(ctx);
        ctx.host->messageBox(kNotSigned);
        return;
    }
    // The update copy must be able to run: give it the program's own permissions.
    const unsigned mode = modeOf(ctx.folders.programPath).value_or(0755) | 0100;
    ::chmod(files::fsName(target).c_str(), mode_t(mode));
    ctx.updateCopyPath = target;
    ctx.window.Timer3.enabled = true;
}

void Timer5Timer(AppContext& ctx) {
    ctx.window.Timer5.enabled = false;
    runUpdateCopy(ctx, [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
}

std::int64_t roundHalfEven(std::int64_t numerator, std::int64_t denominator) {
    if (denominator == 0) return 0;
    if (denominator < 0) return roundHalfEven(-numerator, -denominator);
    if (numerator < 0) return -roundHalfEven(-numerator, denominator);
    const std::int64_t quotient = numerator / denominator;
    const std::int64_t twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && quotient % 2 == 1)) return quotient + 1;
    return quotient;
}

std::string sizeLabel(std::int64_t total) {
    return kSizeCaption + std::to_string(roundHalfEven(total, 1024)) + "K";
}

std::string progressLabel(std::int64_t done, std::int64_t total) {
    return kProgressCaption + std::to_string(roundHalfEven(done, 1024)) + "K  " +
           std::to_string(roundHalfEven(done * 100, total)) + "%";
}

void transferBegins(AppContext& ctx, std::int64_t announced) {
    TransferState& transfer = ctx.http.transfer;
    if (announced > 0) transfer.bytesExpected = announced;
    ctx.window.Label40 = sizeLabel(transfer.bytesExpected);
}

void transferProgresses(AppContext& ctx, std::int64_t received) {
    TransferState& transfer = ctx.http.transfer;
    transfer.bytesReceived = received;
    if (transfer.bytesExpected > 0)
        ctx.window.Label41 = progressLabel(received + transfer.resumeOffset, transfer.bytesExpected);
    if (ctx.host) ctx.host->processEvents();
}

void connectUpgradePanel(AppContext& ctx) {
    ctx.http.onTransferBegin = [&ctx](std::int64_t announced) { transferBegins(ctx, announced); };
    ctx.http.onTransferProgress = [&ctx](std::int64_t received) { transferProgresses(ctx, received); };
}

std::string updateProgramFile(const AppFolders& folders) { return folders.appFolder + kUpdateCopyTag; }

bool programCanBeReplaced(const AppFolders& folders) {
    // An installed program belongs to the package manager, whoever may write its folder.
    if (!folders.installedDataFolder.empty()) return false;
    return !folders.appFolder.empty() && ::access(files::fsName(folders.appFolder).c_str(), W_OK) == 0 &&
           ::access(files::fsName(folders.programPath).c_str(), W_OK) == 0;
}

bool replaceProgramFile(const std::string& source, const std::string& target) {
    if (target.empty() || !files::isDir(files::folderOf(target))) return false;
    const auto program = files::read(source);
    if (!program) return false;
    const unsigned mode = modeOf(target).value_or(modeOf(source).value_or(0755));
    try {
        files::writeWhole(target, *program, mode);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void addsjfile(const AppContext& ctx) {
    const std::vector<std::string> lines = {ctx.folders.programPath, ctx.folders.windowClassName,
                                            ctx.updateCopyPath, ctx.offeredVersion, "vidudedivuza"};
    files::writeWhole(ctx.folders.handoffFile, bytes::joinLines(lines));
}

void runUpdateCopy(AppContext& ctx, const std::function<void()>& pause) {
    const std::string& handoffFile = ctx.folders.handoffFile;
    if (const auto list = files::read(handoffFile)) {
        const auto lines = bytes::splitLines(*list);
        const std::string target = lines.empty() ? std::string() : lines[0];
        files::remove(handoffFile);
        // The old program may still be ending: up to 11 attempts, half a second apart.
        bool replaced = false;
        for (int attempt = 0; !target.empty(); ++attempt) {
            replaced = replaceProgramFile(ctx.folders.programPath, target);
            if (replaced || attempt == 10) break;
            pause();
        }
        if (replaced) {
            files::remove(handoffFile);
            ctx.host->startProgram(target, ctx.folders.appFolder);
        }
    }
    // Hidden from the start, the update copy ends by itself whatever happened.
    ctx.host->closeMainWindow();
}
