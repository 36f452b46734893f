// The users list open while a big channel fills and empties: a names burst of 10 000 members,
// then 10 000 joins, then their 10 000 quits; then a channel of 100 000 members and 20 000
// "MODE +ov" in it, with a PING after every 1 000 of them. From a loopback server into the
// whole client in this process (offscreen). Prints the UI thread's CPU time per event of each
// phase, the longest stretch the UI thread did not come back to its event loop (a 1 ms
// timer's gaps), and how long after each PING was sent its PONG came back. The modes end with
// a CTCP VERSION, which the window answers once it has handled every mode before it.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/users_list_window.h"
#include "loopback_client_bench.h"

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
constexpr int HugeMembers = 100000;
constexpr int Modes = 20000;
constexpr int ModesPerPing = 1000;
constexpr int Pings = Modes / ModesPerPing;

double threadCpuUs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

/// The phases' lines: the names burst (after the welcome and the own join), the joins, the
/// quits, the own join of the huge channel with its names, and the mode changes there (with
/// a PING "p<k>" after every ModesPerPing of them; the server sends those itself).
std::array<std::string, 5> script()
{
    std::array<std::string, 5> s;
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
    s[3] = ":tavlo!u@h JOIN #huge\r\n";
    for (int i = 0; i < HugeMembers; i += NamesPerLine) {
        s[3] += ":bench.test 353 tavlo = #huge :";
        for (int j = i; j < std::min(HugeMembers, i + NamesPerLine); ++j) {
            s[3] += "h" + std::to_string(j) + ' ';
        }
        s[3] += "\r\n";
    }
    s[3] += ":bench.test 366 tavlo #huge :End of NAMES list\r\n";
    // Spread over the channel, so that rows move from everywhere to the top.
    for (int i = 0; i < Modes; ++i) {
        const std::string nick = "h" + std::to_string((i * 7919) % HugeMembers);
        s[4] += ":op!u@h MODE #huge +ov " + nick + ' ' + nick + "\r\n";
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

    const tavlo::bench::LoopbackListener loopback = tavlo::bench::listenOnLoopback();
    if (loopback.fd < 0) {
        return 1;
    }
    const int listener = loopback.fd;
    tavlo::bench::savePlainLoopbackSettings(loopback.port);
    tavlo::App app(tavlo::AppOptions{});
    if (!app.start()) {
        return 1;
    }
    app.toggleUsersList();
    tavlo::UsersListWindow* list = app.window()->usersList();

    const std::array<std::string, 5> lines = script();
    // PING k sent, and its PONG back, in steady-clock nanoseconds.
    std::array<std::atomic<std::int64_t>, Pings> pingSent{};
    std::array<std::atomic<std::int64_t>, Pings> pongBack{};
    std::atomic<bool> modesHandled{false};
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::thread pongReader;
    std::atomic<int> released{0}; // phases the server may send
    int client = -1;
    std::thread server([&] {
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (!tavlo::bench::readRegistration(client)) {
            return;
        }
        const auto sendAll = [&](const char* data, std::size_t size) {
            for (std::size_t sent = 0; sent < size;) {
                const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    return false;
                }
                sent += static_cast<std::size_t>(n);
            }
            return true;
        };
        for (int phase = 0; phase < 5; ++phase) {
            while (released.load() <= phase) {
                if (released.load() < 0) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::string& part = lines[static_cast<std::size_t>(phase)];
            if (phase < 4) {
                if (!sendAll(part.data(), part.size())) {
                    return;
                }
                continue;
            }
            // The PONGs come back on the same socket; the client sends nothing else now.
            pongReader = std::thread([&] {
                std::string got;
                char reply[4096];
                // Then the window's answer to the CTCP VERSION after the last PING: the worker
                // answers a PING as it reads it, the window the VERSION once it has handled
                // every mode before it.
                bool versionAnswered = false;
                for (int answered = 0; answered < Pings || !versionAnswered;) {
                    const ssize_t n = ::recv(client, reply, sizeof reply, 0);
                    if (n <= 0) {
                        return;
                    }
                    got.append(reply, static_cast<std::size_t>(n));
                    for (std::size_t end; (end = got.find("\r\n")) != std::string::npos;) {
                        const std::string line = got.substr(0, end);
                        got.erase(0, end + 2);
                        if (line.rfind("NOTICE marker ", 0) == 0) {
                            versionAnswered = true;
                            continue;
                        }
                        // "PONG p<k>" or "PONG :p<k>"
                        const std::size_t at = line.rfind('p');
                        if (line.rfind("PONG ", 0) == 0 && at != std::string::npos && at >= 5) {
                            const int k = std::atoi(line.c_str() + at + 1);
                            if (k >= 0 && k < Pings) {
                                pongBack[static_cast<std::size_t>(k)].store(now());
                                ++answered;
                            }
                        }
                    }
                }
            });
            std::size_t from = 0;
            for (int k = 0; k < Pings; ++k) {
                std::size_t to = from;
                for (int i = 0; i < ModesPerPing; ++i) {
                    to = part.find("\r\n", to) + 2;
                }
                if (!sendAll(part.data() + from, to - from)) {
                    return;
                }
                from = to;
                const std::string ping = "PING :p" + std::to_string(k) + "\r\n";
                if (!sendAll(ping.data(), ping.size())) {
                    return;
                }
                pingSent[static_cast<std::size_t>(k)].store(now());
            }
            const std::string marker =
                ":marker!m@marker.invalid PRIVMSG tavlo :\x01VERSION\x01\r\n";
            if (!sendAll(marker.data(), marker.size())) {
                return;
            }
            pongReader.join();
            modesHandled.store(true);
        }
    });

    Phase phases[] = {
        {"names burst (353 x 250, 366)", Members / NamesPerLine + 1, Members},
        {"10 000 joins", Members, 2 * Members},
        {"10 000 quits", Members, Members},
        {"huge channel (353 x 2 500)", HugeMembers / NamesPerLine + 2, HugeMembers + 1},
        {"20 000 MODE +ov", Modes + Pings, HugeMembers + 1},
    };
    constexpr int PhaseCount = static_cast<int>(std::size(phases));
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
        if (sinceTick.isValid() && phase >= 0 && phase < PhaseCount) {
            const qint64 gap = sinceTick.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, gap);
            phases[phase].longestGapMs = std::max(phases[phase].longestGapMs, gap / 1e6);
        }
        sinceTick.start();
        if (phase < 0 || phase >= PhaseCount) {
            return;
        }
        const int rows = list->model().rowCount();
        const QString channel = phase < 3 ? QStringLiteral("#big") : QStringLiteral("#huge");
        if (rows == phases[phase].rowsAtEnd && !list->rebuildPending() &&
            app.tabs().currentTabName() == channel && (phase != 4 || modesHandled.load())) {
            phases[phase].cpuUs = threadCpuUs() - phaseCpu;
            phases[phase].wallMs = phaseWall.nsecsElapsed() / 1e6;
            if (phase == PhaseCount - 1) {
                phase = PhaseCount;
                application.quit();
            } else {
                startPhase(phase + 1);
            }
        }
    });
    tick.start();
    QTimer::singleShot(300000, &application, [&] { application.quit(); });
    app.connect();
    startPhase(0);
    application.exec();
    if (released.load() < PhaseCount) {
        released.store(-1);
    }

    // Every row the modes touched shows its "@", the operators first.
    const QStringList rows = list->model().rows();
    int operators = 0;
    while (operators < rows.size() && rows.at(operators).startsWith(u'@')) {
        ++operators;
    }
    std::printf("users list open over channels of %d and %d members\n", Members, HugeMembers);
    for (const Phase& p : phases) {
        std::printf("%-30s %6d events  UI CPU %7.1f ms  %6.2f us/event  wall %7.1f ms  "
                    "longest stall %5.1f ms\n",
                    p.name, p.events, p.cpuUs / 1e3, p.cpuUs / p.events, p.wallMs, p.longestGapMs);
    }
    std::printf("longest UI stall between 1 ms ticks: %.1f ms\n", longestGapNs / 1e6);
    double worstPong = 0;
    double sumPong = 0;
    int pongs = 0;
    std::printf("each PONG (ms):");
    for (int k = 0; k < Pings; ++k) {
        const std::int64_t sent = pingSent[static_cast<std::size_t>(k)].load();
        const std::int64_t back = pongBack[static_cast<std::size_t>(k)].load();
        if (sent != 0 && back != 0) {
            const double ms = std::max<std::int64_t>(0, back - sent) / 1e6;
            std::printf(" %.1f", ms);
            worstPong = std::max(worstPong, ms);
            sumPong += ms;
            ++pongs;
        }
    }
    std::printf("\n");
    std::printf("PONG after its PING was sent (%d of %d answered): mean %.1f ms, worst %.1f ms\n",
                pongs, Pings, pongs ? sumPong / pongs : 0.0, worstPong);
    std::printf("operators listed after the modes: %d (want %d)\n", operators, Modes);
    std::printf("goals: at most 20 us UI time per join or quit; no stall over 50 ms; the 20 000 "
                "modes in under 1 s; every PONG within 100 ms\n");
    const bool done = phase == PhaseCount && operators == Modes;
    app.shutdown();
    if (client >= 0) {
        ::shutdown(client, SHUT_RDWR);
    }
    server.join();
    if (pongReader.joinable()) {
        pongReader.join();
    }
    ::close(listener);
    return done ? 0 : 1;
}
