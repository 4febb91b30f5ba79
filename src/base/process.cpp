// Starting another program detached from this one: two forks, so the started program is
// never this program's child and leaves no zombie behind.
#include "base/process.h"

#include "base/files.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Closes every descriptor from 3 up except `keep`, so the started program holds no
// socket or file of this one. Only async-signal-safe calls: this runs between fork and exec.
void closeInheritedDescriptors(int keep) {
#ifdef SYS_close_range
    const bool below = keep <= 3 || ::syscall(SYS_close_range, 3u, unsigned(keep - 1), 0u) == 0;
    const bool above = ::syscall(SYS_close_range, unsigned(keep + 1), UINT_MAX, 0u) == 0;
    if (below && above) return;
#endif
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
        if (fd != keep) ::close(fd);
}

void reportAndExit(int pipeFd, int error) {
    ssize_t ignored = ::write(pipeFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

bool startDetachedProgram(const std::string& gbkPath, const std::string& gbkWorkFolder) {
    if (gbkPath.empty()) return false;
    const std::string path = files::fsName(gbkPath);
    const std::string folder = gbkWorkFolder.empty() ? std::string() : files::fsName(gbkWorkFolder);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};

    // The started program writes errno here when exec fails; end of file means it runs.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (child == 0) {
        ::close(errorPipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) reportAndExit(errorPipe[1], errno);
        if (grandchild > 0) ::_exit(0);
        closeInheritedDescriptors(errorPipe[1]);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) reportAndExit(errorPipe[1], errno);
        ::execve(path.c_str(), argv, environ);
        reportAndExit(errorPipe[1], errno);
    }

    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
