// Start to first paint: the time from spawning a client process to the first paint of its
// window (offscreen), with the program's own start-up steps. Five runs, each a fresh process
// with fresh settings; prints each and the median.

#include "app/app.h"
#include "app/single_instance.h"
#include "platform/app_paths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The program starts itself again with "--child" and a start timestamp, once per run. The child
// brings up the application under an event filter, which at the first widget paint writes the
// elapsed milliseconds to stdout and ends the process. That stdout is a pipe to the parent, which
// reads the number, waits for the child and finally sorts the times for the median.
extern char** environ;

namespace {

constexpr int Runs = 5;

long long monotonicNs()
{
    // The monotonic clock has one origin for all processes, so the child can subtract a reading
    // taken by the parent.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

/// Ends the process at the first paint of any widget, printing the time since `start`.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long start) : m_start(start) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            std::printf("%.1f\n", (monotonicNs() - m_start) / 1e6);
            // Stdout is a pipe here and therefore buffered, and _Exit flushes nothing, so without
            // this the parent would get no number.
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    long long m_start;
};

int child(long long start, int argc, char** argv)
{
    QApplication application(argc, argv);
    FirstPaint watcher(start);
    // Installed before the app starts so that no paint can come before the filter.
    application.installEventFilter(&watcher);
    tavlo::SingleInstance instance;
    if (!instance.claim(QFileInfo(tavlo::paths::settingsFile()).absolutePath())) {
        return 1;
    }
    tavlo::App app({});
    if (!app.start()) {
        return 1;
    }
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        return child(std::atoll(argv[2]), 1, argv);
    }
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QTemporaryDir folder;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        env.push_back("XDG_CONFIG_HOME=" + folder.path().toStdString() + "/config");
        env.push_back("XDG_DATA_HOME=" + folder.path().toStdString() + "/data");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        // These pointers lead into the strings of env, which must not change until the spawn is
        // done.
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return 1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::string self = "/proc/self/exe";
        std::string flag = "--child";
        // Taken after the environment and pipe are ready, so that work is not measured.
        std::string start = std::to_string(monotonicNs());
        char* childArgv[] = {self.data(), flag.data(), start.data(), nullptr};
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, self.c_str(), &actions, nullptr, childArgv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        char buffer[64] = {};
        // Waits until the child prints or exits; an exit without a paint reads as 0 and the run is
        // left out. This needs the parent's own write end closed first, or the end of the pipe
        // would never come. The spare byte keeps the text terminated for atof.
        const ssize_t n = spawned == 0 ? ::read(pipeFds[0], buffer, sizeof buffer - 1) : -1;
        ::close(pipeFds[0]);
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
        }
        if (n > 0) {
            times.push_back(std::atof(buffer));
            std::printf("run %d: %.1f ms to first paint\n", run + 1, times.back());
        }
    }
    if (times.empty()) {
        std::printf("no paint seen\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    // With five times this is index 2, the third smallest; with four it is the upper of the middle
    // two.
    std::printf("median start to first paint: %.1f ms (goal under 300 ms)\n",
                times[times.size() / 2]);
    return 0;
}
