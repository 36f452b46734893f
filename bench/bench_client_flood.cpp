// The whole client under a flood, offscreen, against a loopback server, in five scenarios:
//   status      FloodLines lines that no callback claims (a long /list or MOTD shows the same
//               way), each a StatusText event and a red line in the current "System" tab;
//   channel     FloodLines PRIVMSG lines of about 75 bytes to a joined channel that is the
//               current tab, every fourth coloured, every tenth starting with the own nick;
//   channel-log the same with Logging on (a log line per message);
//   background  the same flood into a joined channel whose tab is not the current one;
//   channel-trace the channel flood with --trace-lines (a record a line);
//   query       the same lines sent to the own nick by one sender: a query tab.
// Markers after every 100 000 lines: a CTCP VERSION from a sender of its own, which the window
// answers on its UI thread once every line queued before it was handled, and a PING, which
// the worker answers at once (the engine's marker). So the figures at each marker are exact:
// CPU microseconds per line of the whole client process (/proc), its resident and peak
// memory. Three markers in a run stay within the window's CTCP answer limits.
// The headless engine (worker, parser, hand-over and the receiver's conversion, no window)
// gets the same flood in the same run.
//
// Every scenario runs on all the cores this process may use, and pinned to two cores and to
// one (the devices have one to four), on the idlest CPUs of the moment; the server stays on
// all cores. Best of `--runs` runs.
// Usage: bench_client_flood [--runs N] [--only SCENARIO[,SCENARIO...]] [--cores 0,2,1]
// (0 = all cores). TAVLO_BENCH_CLIENT names another client executable to run instead.

#include "irc/connection_worker.h"
#include "irc/event_conversion.h"
#include "irc/event_queue.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace tavlo;
using Clock = std::chrono::steady_clock;

constexpr int FloodLines = 300000;
constexpr int MarkEvery = 100000;
constexpr int DefaultRuns = 3;
/// Goals of the whole client: CPU microseconds per line, and peak memory.
constexpr double GoalUs = 10.0;
constexpr double GoalLoggingUs = 25.0;
constexpr double GoalPeakMb = 80.0;
constexpr const char* OwnNick = "tavlo";

/// What the server sends and how the client is set up for it.
enum class FloodKind { Status, Channel, Background, Query };

struct Scenario {
    const char* name;
    FloodKind kind;
    bool logging;
    double goalUs;
    bool trace = false; ///< --trace-lines on
};

constexpr Scenario Scenarios[] = {
    {"status", FloodKind::Status, false, GoalUs},
    {"channel", FloodKind::Channel, false, GoalUs},
    {"channel-log", FloodKind::Channel, true, GoalLoggingUs},
    {"channel-trace", FloodKind::Channel, false, GoalUs, true},
    {"background", FloodKind::Background, false, GoalUs},
    {"query", FloodKind::Query, false, GoalUs},
};

/// One process's figures at a moment.
struct Sample {
    int lines = 0;
    double cpuSeconds = 0;
    double uiCpuSeconds = 0; ///< the main thread alone (the UI thread of the client)
    long rssKb = 0;
    long peakKb = 0;
    Clock::time_point at;
};

/// User and system CPU seconds from a /proc stat file.
double cpuSecondsOf(const std::string& statPath)
{
    std::ifstream stat(statPath);
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    unsigned long utime = 0;
    unsigned long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoul(field);
        } else if (i == 15) {
            stime = std::stoul(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Sample sampleProcess(pid_t pid, int lines)
{
    Sample s;
    s.lines = lines;
    s.at = Clock::now();
    const std::string proc = "/proc/" + std::to_string(pid);
    s.cpuSeconds = cpuSecondsOf(proc + "/stat");
    s.uiCpuSeconds = cpuSecondsOf(proc + "/task/" + std::to_string(pid) + "/stat");
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            s.rssKb = std::atol(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            s.peakKb = std::atol(line.c_str() + 6);
        }
    }
    return s;
}

/// The lines the server sends once registration is in, before the flood.
std::string preambleOf(FloodKind kind)
{
    const std::string welcome = std::string(":flood.test 001 ") + OwnNick + " :Welcome\r\n";
    const std::string join = std::string(":") + OwnNick + "!~u@127.0.0.1 JOIN :";
    switch (kind) {
    case FloodKind::Status:
    case FloodKind::Query:
        return welcome;
    case FloodKind::Channel:
        return welcome + join + "#flood\r\n";
    case FloodKind::Background:
        // The second join's tab becomes current; the flood goes to the first.
        return welcome + join + "#flood\r\n" + join + "#other\r\n";
    }
    return welcome;
}

/// One flood line; `i` counts from 1.
int floodLine(FloodKind kind, int i, char* line, std::size_t size)
{
    if (kind == FloodKind::Status) {
        return std::snprintf(line, size,
                             ":flood.test 371 %s :Information line %06d of the server, %d of %d, "
                             "nobody claims it\r\n",
                             OwnNick, i, i % 500, FloodLines);
    }
    char origin[64];
    const char* target = "#flood";
    if (kind == FloodKind::Query) {
        std::snprintf(origin, sizeof origin, "friend!~friend@host.invalid");
        target = OwnNick;
    } else {
        std::snprintf(origin, sizeof origin, "nick%03d!~user@host%d.invalid", i % 1000, i % 97);
    }
    if (i % 10 == 0) {
        return std::snprintf(line, size, ":%s PRIVMSG %s :%s: a word for you, number %06d\r\n",
                             origin, target, OwnNick, i);
    }
    if (i % 4 == 0) {
        return std::snprintf(line, size,
                             ":%s PRIVMSG %s :\x03"
                             "4,1red\x03 and \x02"
                             "bold\x02 line %06d\r\n",
                             origin, target, i);
    }
    return std::snprintf(line, size, ":%s PRIVMSG %s :plain chatter number %06d ok\r\n", origin,
                         target, i);
}

/// The flood with its markers, and the preamble in front.
std::string makeFlood(FloodKind kind)
{
    std::string flood = preambleOf(kind);
    flood.reserve(flood.size() + static_cast<std::size_t>(FloodLines) * 80 + 100);
    char line[200];
    for (int i = 1; i <= FloodLines; ++i) {
        const int n = floodLine(kind, i, line, sizeof line);
        flood.append(line, static_cast<std::size_t>(n));
        if (i % MarkEvery == 0) {
            const std::string mark = "mark" + std::to_string(i);
            flood += "PING :" + mark + "\r\n";
            flood += ":" + mark + "!m@marker.invalid PRIVMSG " + OwnNick + " :\x01VERSION\x01\r\n";
        }
    }
    return flood;
}

/// Listens on 127.0.0.1; serves one client the flood and samples `pid` at each marker.
class FloodServer {
public:
    FloodServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~FloodServer() { ::close(fd_); }
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;
    std::uint16_t port() const { return port_; }

    /// Serves one client; samples at the start of the flood and at each marker's answer:
    /// `answer` is "PONG" for the engine, "NOTICE mark" for the window. Empty when
    /// the client never came or left early.
    std::vector<Sample> serve(pid_t pid, const std::string& flood, const std::string& answer)
    {
        std::vector<Sample> samples;
        pollfd accepting{fd_, POLLIN, 0};
        if (::poll(&accepting, 1, 20000) <= 0) {
            return samples;
        }
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string input;
        // The registration first, so that start-up is not counted.
        while (input.find("USER ") == std::string::npos) {
            if (!readSome(client, input)) {
                ::close(client);
                return samples;
            }
        }
        ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
        samples.push_back(sampleProcess(pid, 0));
        std::size_t sent = 0;
        int marksSeen = 0;
        while (marksSeen < FloodLines / MarkEvery) {
            pollfd p{client, static_cast<short>(POLLIN | (sent < flood.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 60000) <= 0) {
                break;
            }
            if ((p.revents & POLLOUT) != 0) {
                const ssize_t n =
                    ::send(client, flood.data() + sent,
                           std::min<std::size_t>(flood.size() - sent, 65536), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                }
            }
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (!readSome(client, input)) {
                    break;
                }
                for (std::size_t at; (at = input.find(answer)) != std::string::npos;) {
                    const std::size_t mark = input.find("mark", at);
                    const std::size_t end = input.find('\n', at);
                    if (mark == std::string::npos || end == std::string::npos) {
                        break;
                    }
                    samples.push_back(sampleProcess(pid, std::atoi(input.c_str() + mark + 4)));
                    ++marksSeen;
                    input.erase(0, end + 1);
                }
                // Whole lines that are no answer are done with.
                if (const std::size_t last = input.rfind('\n');
                    last != std::string::npos && input.find(answer) == std::string::npos) {
                    input.erase(0, last + 1);
                }
            }
        }
        ::close(client);
        return samples;
    }

private:
    static bool readSome(int fd, std::string& into)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                return true;
            }
            return false;
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
};

/// The engine alone: what the client does minus the window.
int runEngine(std::uint16_t port)
{
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    EventQueue sink([](IrcEvent&) {}); // the worker has converted everything already
    session.setEventSink(&sink, 65001);
    session.setLineHandler(&parser);
    ConnectionSettingsSlot slot;
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.nick = QString::fromLatin1(OwnNick);
    settings.user = QStringLiteral("u");
    settings.fullName = QStringLiteral("f");
    settings.codePage = 65001;
    slot.store(settings);
    ConnectionWorker worker(session, parser, slot, nullptr);
    worker.start();
    worker.requestConnection();
    // Runs until the benchmark ends this process after the last marker.
    sink.runUntilClosed();
    return 0;
}

/// Starts `args` with `extraEnv` added, on `cpus` when given (its threads inherit them).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::optional<cpu_set_t>& cpus)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (cpus && ::sched_setaffinity(0, sizeof *cpus, &*cpus) != 0) {
            _exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

/// Figures of one run: per line at the last marker, peaks at each marker.
struct RunFigures {
    bool complete = false;
    double us = 0;
    double mainUs = 0;
    double wallSeconds = 0;
    std::vector<double> peakMb; ///< at 100 000, 200 000, 300 000 lines
    double rssMb = 0;
};

RunFigures figuresOf(const std::vector<Sample>& samples)
{
    RunFigures f;
    if (samples.size() != 1 + FloodLines / MarkEvery) {
        return f;
    }
    const Sample& start = samples.front();
    const Sample& end = samples.back();
    f.complete = true;
    f.us = (end.cpuSeconds - start.cpuSeconds) * 1e6 / end.lines;
    f.mainUs = (end.uiCpuSeconds - start.uiCpuSeconds) * 1e6 / end.lines;
    f.wallSeconds = std::chrono::duration<double>(end.at - start.at).count();
    f.rssMb = end.rssKb / 1024.0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        f.peakMb.push_back(samples[i].peakKb / 1024.0);
    }
    return f;
}

RunFigures runEngineOnce(const std::string& flood, const std::optional<cpu_set_t>& cpus,
                         const char* self)
{
    FloodServer server;
    const pid_t pid = spawn({self, "--engine", std::to_string(server.port())}, {}, cpus);
    const auto samples = server.serve(pid, flood, "PONG");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return figuresOf(samples);
}

RunFigures runClientOnce(const Scenario& scenario, const std::string& flood,
                         const std::optional<cpu_set_t>& cpus)
{
    QTemporaryDir folder;
    const QString config = folder.path() + QStringLiteral("/config");
    const QString data = folder.path() + QStringLiteral("/data");
    QDir().mkpath(config + QStringLiteral("/Tavlo"));
    QDir().mkpath(data + QStringLiteral("/Tavlo"));
    FloodServer server;
    Settings settings;
    settings.Nick = QString::fromLatin1(OwnNick);
    settings.AutoConnect = true;
    settings.Logging = scenario.logging;
    settings.servers[0].Server = QStringLiteral("127.0.0.1");
    settings.servers[0].Port = server.port();
    settings.LogPath = data + QStringLiteral("/Tavlo/Logs");
    {
        RegistryKey key(config + QStringLiteral("/Tavlo/Tavlo.conf"));
        SecretStore secrets(data + QStringLiteral("/Tavlo/secret.key"));
        settings.save(key, secrets);
        key.close();
    }
    // Another build's client may stand in, to compare two versions on the same machine.
    const char* other = std::getenv("TAVLO_BENCH_CLIENT");
    std::vector<std::string> args{other != nullptr ? other : TAVLO_CLIENT};
    if (scenario.trace) {
        args.push_back("--trace-lines");
        args.push_back((folder.path() + QStringLiteral("/trace.txt")).toStdString());
    }
    const pid_t pid = spawn(args,
                            {"XDG_CONFIG_HOME=" + config.toStdString(),
                             "XDG_DATA_HOME=" + data.toStdString(), "QT_QPA_PLATFORM=offscreen"},
                            cpus);
    const auto samples = server.serve(pid, flood, "NOTICE mark");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return figuresOf(samples);
}

/// The better of two runs by CPU per line; an incomplete run never wins.
void keepBest(std::optional<RunFigures>& best, const RunFigures& run)
{
    if (run.complete && (!best || !best->complete || run.us < best->us)) {
        best = run;
    } else if (!best) {
        best = run;
    }
}

/// Idle ticks of each CPU so far (/proc/stat).
std::vector<long long> idleTicks()
{
    std::vector<long long> idle(CPU_SETSIZE, 0);
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
        int cpu = -1;
        long long user, nice, system, idleTime, iowait;
        if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld", &cpu, &user, &nice, &system,
                        &idleTime, &iowait) == 6 &&
            cpu >= 0 && cpu < CPU_SETSIZE) {
            idle[static_cast<std::size_t>(cpu)] = idleTime + iowait;
        }
    }
    return idle;
}

/// The `count` CPUs of `from` that were idlest over the last fifth of a second; all of them
/// for 0. The machine may be shared: a pinned run on a busy CPU measures the neighbours.
cpu_set_t idlestCpus(const cpu_set_t& from, int count)
{
    if (count == 0) {
        return from;
    }
    const std::vector<long long> before = idleTicks();
    ::usleep(200000);
    const std::vector<long long> after = idleTicks();
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &from)) {
            cpus.push_back(cpu);
        }
    }
    std::stable_sort(cpus.begin(), cpus.end(),
                     [&](int a, int b) { return after[a] - before[a] > after[b] - before[b]; });
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int i = 0; i < count && i < static_cast<int>(cpus.size()); ++i) {
        CPU_SET(cpus[static_cast<std::size_t>(i)], &chosen);
    }
    return chosen;
}

struct Row {
    const Scenario* scenario;
    int cores;
    RunFigures engine;
    RunFigures client;
    bool met;
};

std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

int runBenchmark(const char* self, int runs, const std::vector<std::string>& only,
                 const std::vector<int>& placements)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    std::printf("flood: %d lines per scenario, markers every %d; %d cores usable; best of %d\n",
                FloodLines, MarkEvery, CPU_COUNT(&all), runs);
    std::vector<Row> rows;
    for (const Scenario& scenario : Scenarios) {
        if (!only.empty() && std::find(only.begin(), only.end(), scenario.name) == only.end()) {
            continue;
        }
        const std::string flood = makeFlood(scenario.kind);
        for (const int cores : placements) {
            std::optional<RunFigures> engine;
            std::optional<RunFigures> client;
            for (int run = 0; run < runs; ++run) {
                const std::optional<cpu_set_t> cpus =
                    cores == 0 ? std::nullopt : std::optional<cpu_set_t>(idlestCpus(all, cores));
                keepBest(engine, runEngineOnce(flood, cpus, self));
                keepBest(client, runClientOnce(scenario, flood, cpus));
            }
            Row row{&scenario, cores, *engine, *client, false};
            const RunFigures& c = row.client;
            const bool flat = c.complete && c.peakMb.back() - c.peakMb.front() <= 2.0;
            row.met =
                c.complete && c.us <= scenario.goalUs && c.peakMb.back() <= GoalPeakMb && flat;
            std::printf("%-11s %-5s engine %5.2f us  client %6.2f us (main %5.2f) wall %5.2f s  "
                        "peak %5.1f/%5.1f/%5.1f MB  goal %4.1f us %s\n",
                        scenario.name, cores == 0 ? "all" : std::to_string(cores).c_str(),
                        row.engine.us, c.us, c.mainUs, c.wallSeconds,
                        c.complete ? c.peakMb[0] : 0.0, c.complete ? c.peakMb[1] : 0.0,
                        c.complete ? c.peakMb[2] : 0.0, scenario.goalUs,
                        !c.complete ? "INCOMPLETE" : (row.met ? "met" : "NOT met"));
            std::fflush(stdout);
            rows.push_back(row);
        }
    }
    std::printf("\ngoals: CPU per line of the whole client at most %.0f us (%.0f with Logging "
                "on); peak at most %.0f MB and flat (within 2 MB) from 100 000 to 300 000 "
                "lines\n",
                GoalUs, GoalLoggingUs, GoalPeakMb);
    const bool met = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.met; });
    std::printf("all goals: %s\n", met ? "met" : "NOT met");
    // The verdict is printed; scripts/bench goes on to the next benchmark either way.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    ::signal(SIGPIPE, SIG_IGN);
    if (argc == 3 && std::strcmp(argv[1], "--engine") == 0) {
        return runEngine(static_cast<std::uint16_t>(std::atoi(argv[2])));
    }
    int runs = DefaultRuns;
    std::vector<std::string> only;
    std::vector<int> placements{0, 2, 1};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--only") {
            only = splitList(argv[i + 1]);
        } else if (option == "--cores") {
            placements.clear();
            for (const std::string& c : splitList(argv[i + 1])) {
                placements.push_back(std::atoi(c.c_str()));
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 1;
        }
    }
    return runBenchmark("/proc/self/exe", runs, only, placements);
}
