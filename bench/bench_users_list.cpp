// The users list open while a big channel fills and empties: a names burst of 10 000 members,
// then 10 000 joins, then their 10 000 quits, from a loopback server into the whole client in
// this process (offscreen). Prints the UI thread's CPU time per event of each phase and the
// longest stretch the UI thread did not come back to its event loop (a 1 ms timer's gaps).

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/users_list_window.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int Members = 10000;
constexpr int NamesPerLine = 40;

double threadCpuUs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

/// The three phases' lines: the names burst (after the welcome and the own join), the joins,
/// the quits.
std::array<std::string, 3> script()
{
    std::array<std::string, 3> s;
    s[0] = ":bench.test 001 tavlo :Welcome\r\n:tavlo!u@h JOIN #big\r\n";
    for (int i = 0; i < Members; i += NamesPerLine) {
        s[0] += ":bench.test 353 tavlo = #big :";
        for (int j = i; j < std::min(Members, i + NamesPerLine); ++j) {
            s[0] += (j % 50 == 0   ? "@"
                     : j % 20 == 0 ? "+"
                                   : "") +
                    std::string("member") + std::to_string(j) + ' ';
        }
        s[0] += "\r\n";
    }
    s[0] += ":bench.test 366 tavlo #big :End of NAMES list\r\n";
    for (int i = 0; i < Members; ++i) {
        s[1] += ":joiner" + std::to_string(i) + "!u@h JOIN #big\r\n";
    }
    for (int i = 0; i < Members; ++i) {
        s[2] += ":joiner" + std::to_string(i) + "!u@h QUIT :bye\r\n";
    }
    return s;
}

struct Phase {
    const char* name;
    int events;
    int rowsAtEnd;
    double cpuUs = 0;
    double wallMs = 0;
    double longestGapMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toUtf8());
    QApplication application(argc, argv);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    {
        tavlo::Settings settings;
        settings.Nick = QStringLiteral("tavlo");
        settings.servers[0].Server = QStringLiteral("127.0.0.1");
        settings.servers[0].Port = ntohs(address.sin_port);
        tavlo::RegistryKey key;
        tavlo::SecretStore secrets;
        settings.save(key, secrets);
    }
    tavlo::App app(tavlo::AppOptions{});
    if (!app.start()) {
        return 1;
    }
    app.toggleUsersList();
    tavlo::UsersListWindow* list = app.window()->usersList();

    const std::array<std::string, 3> lines = script();
    std::atomic<int> released{0}; // phases the server may send
    int client = -1;
    std::thread server([&] {
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[4096];
        std::string in;
        while (in.find("USER ") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            in.append(buffer, static_cast<std::size_t>(n));
        }
        for (int phase = 0; phase < 3; ++phase) {
            while (released.load() <= phase) {
                if (released.load() < 0) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::string& part = lines[static_cast<std::size_t>(phase)];
            for (std::size_t sent = 0; sent < part.size();) {
                const ssize_t n =
                    ::send(client, part.data() + sent, part.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    return;
                }
                sent += static_cast<std::size_t>(n);
            }
        }
    });

    Phase phases[] = {
        {"names burst (353 x 250, 366)", Members / NamesPerLine + 1, Members},
        {"10 000 joins", Members, 2 * Members},
        {"10 000 quits", Members, Members},
    };
    int phase = -1;
    double phaseCpu = 0;
    QElapsedTimer phaseWall;
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    const auto startPhase = [&](int next) {
        phase = next;
        phaseCpu = threadCpuUs();
        phaseWall.start();
        released.store(next + 1);
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid() && phase >= 0 && phase < 3) {
            const qint64 gap = sinceTick.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, gap);
            phases[phase].longestGapMs = std::max(phases[phase].longestGapMs, gap / 1e6);
        }
        sinceTick.start();
        if (phase < 0 || phase >= 3) {
            return;
        }
        const int rows = list->model().rowCount();
        if (rows == phases[phase].rowsAtEnd && !list->rebuildPending() &&
            app.tabs().currentTabName() == QStringLiteral("#big")) {
            phases[phase].cpuUs = threadCpuUs() - phaseCpu;
            phases[phase].wallMs = phaseWall.nsecsElapsed() / 1e6;
            if (phase == 2) {
                phase = 3;
                application.quit();
            } else {
                startPhase(phase + 1);
            }
        }
    });
    tick.start();
    QTimer::singleShot(60000, &application, [&] { application.quit(); });
    app.connect();
    startPhase(0);
    application.exec();
    if (released.load() < 3) {
        released.store(-1);
    }

    std::printf("users list open over a channel of %d members\n", Members);
    for (const Phase& p : phases) {
        std::printf("%-30s %6d events  UI CPU %7.1f ms  %6.2f us/event  wall %7.1f ms  "
                    "longest stall %5.1f ms\n",
                    p.name, p.events, p.cpuUs / 1e3, p.cpuUs / p.events, p.wallMs, p.longestGapMs);
    }
    std::printf("longest UI stall between 1 ms ticks: %.1f ms\n", longestGapNs / 1e6);
    std::printf("goals: at most 20 us UI time per join or quit; no stall over 50 ms\n");
    const bool done = phase == 3;
    app.shutdown();
    if (client >= 0) {
        ::shutdown(client, SHUT_RDWR);
    }
    server.join();
    ::close(listener);
    return done ? 0 : 1;
}
