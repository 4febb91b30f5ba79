// A stand-in for the program in the update tests with real processes: the window's
// creation, first showing, timers and close without a window. It notes what it does in
// "standin.log" beside itself; STANDIN_VERSION tells the two builds apart.
#include "state/appcontext.h"
#include "base/files.h"
#include "app/lifecycle.h"
#include "app/startup.h"
#include "online/softwareupdate.h"
#include "online/startuptasks.h"

#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Appends one line to the log; several processes write it, one after another.
void note(const std::string& logPath, const std::string& line) {
    const int fd = ::open(files::fsName(logPath).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
}

class StandInHost : public Host {
public:
    explicit StandInHost(std::string logPath) : m_log(std::move(logPath)) {}
    bool closed = false;

    void messageBox(const std::string& gbkText) override { note(m_log, "box " + gbkText); }
    bool askYesNo(const std::string&) override { return false; }
    void log(const std::string&) override {}
    void processEvents() override {}
    void openExternally(const std::string& target) override { note(m_log, "open " + target); }
    std::optional<std::string> chooseOpenFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
    bool startProgram(const std::string& path, const std::string& workFolder) override {
        const bool started = Host::startProgram(path, workFolder);
        note(m_log, std::string(started ? "start " : "cannot start ") + path);
        return started;
    }
    void closeMainWindow() override { closed = true; }

private:
    std::string m_log;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string program = runningProgramPath(argc > 0 ? argv[0] : nullptr);
    const std::string logPath = files::folderOf(program) + "standin.log";
    const std::string me = std::string("v") + STANDIN_VERSION;
    note(logPath, me + " started as " + program.substr(program.find_last_of('/') + 1));

    StandInHost host(logPath);
    AppContext ctx;
    ctx.host = &host;
    const bool shown = FormCreate(ctx, program, commandLineOf(argc, argv));
    // The tests sign the updates with their own key, not with the one built in.
    ctx.releaseKey = files::read(CHENGYUE_TEST_KEY ".pub").value_or("");
    if (shown) {
        ctx.window.Panel5Visible = false;  // the e-mail prompt is not part of these tests
        FormShow(ctx);
    }

    // The timers, a tenth of their intervals apart, until the window closes or nothing waits.
    struct Timer { TimerState& state; void (*handler)(AppContext&); };
    const Timer timers[] = {{ctx.window.Timer2, Timer2Timer}, {ctx.window.Timer3, Timer3Timer},
                            {ctx.window.Timer4, Timer4Timer}, {ctx.window.Timer5, Timer5Timer}};
    while (!host.closed) {
        const Timer* due = nullptr;
        for (const Timer& t : timers)
            if (t.state.enabled && (!due || t.state.interval < due->state.interval)) due = &t;
        if (!due) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(due->state.interval / 10));
        due->handler(ctx);
    }
    FormClose(ctx);
    note(logPath, me + " ended");
    return 0;
}
