// The whole client under a flood: a loopback server sends FloodLines lines that no callback
// claims (a long /list or MOTD shows the same way), so each becomes a StatusText event and a
// red line in the current "System" tab of the running client (offscreen). Markers (PING)
// after every 100 000 lines come back as PONG once every line before them was handled, so
// the figures at each marker are exact: CPU microseconds per line of the whole client
// process (/proc), its resident and peak memory. The headless engine (worker, parser,
// hand-over and the receiver's conversion, no window) gets the same flood in the same run.

#include "irc/connection_worker.h"
#include "irc/event_conversion.h"
#include "irc/event_handover.h"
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
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace tavlo;
using Clock = std::chrono::steady_clock;

constexpr int FloodLines = 300000;
constexpr int MarkEvery = 100000;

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

std::string makeFlood()
{
    std::string flood;
    flood.reserve(static_cast<std::size_t>(FloodLines) * 80 + 100);
    char line[200];
    for (int i = 1; i <= FloodLines; ++i) {
        const int n = std::snprintf(line, sizeof line,
                                    ":flood.test 371 tavlo :Information line %06d of the "
                                    "server, %d of %d, nobody claims it\r\n",
                                    i, i % 500, FloodLines);
        flood.append(line, static_cast<std::size_t>(n));
        if (i % MarkEvery == 0) {
            flood += "PING :mark" + std::to_string(i) + "\r\n";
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
    std::uint16_t port() const { return port_; }

    /// Serves one client; samples at the start of the flood and at each marker's PONG.
    /// Empty when the client never came or left early.
    std::vector<Sample> serve(pid_t pid, const std::string& flood)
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
            if (::poll(&p, 1, 30000) <= 0) {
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
                for (std::size_t at; (at = input.find("PONG")) != std::string::npos;) {
                    const std::size_t mark = input.find("mark", at);
                    const std::size_t end = input.find('\n', at);
                    if (mark == std::string::npos || end == std::string::npos) {
                        break;
                    }
                    samples.push_back(sampleProcess(pid, std::atoi(input.c_str() + mark + 4)));
                    ++marksSeen;
                    input.erase(0, end + 1);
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
    HandOverSink sink([&](IrcEvent& event) { convertEventFields(event, 65001); });
    session.setEventSink(&sink, 65001);
    session.setLineHandler(&parser);
    ConnectionSettingsSlot slot;
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.nick = QStringLiteral("tavlo");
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

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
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
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

void report(const char* name, const std::vector<Sample>& samples)
{
    if (samples.size() < 2) {
        std::printf("%-8s no figures (the client did not take the whole flood)\n", name);
        return;
    }
    const Sample& start = samples.front();
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const double us = (s.cpuSeconds - start.cpuSeconds) * 1e6 / s.lines;
        const double mainUs = (s.uiCpuSeconds - start.uiCpuSeconds) * 1e6 / s.lines;
        const double wall = std::chrono::duration<double>(s.at - start.at).count();
        std::printf("%-8s %6d lines  %6.2f us CPU/line (main thread %5.2f)  wall %5.2f s  "
                    "RSS %6.1f MB  peak %6.1f MB\n",
                    name, s.lines, us, mainUs, wall, s.rssKb / 1024.0, s.peakKb / 1024.0);
    }
}

int runBenchmark(const char* self)
{
    const std::string flood = makeFlood();
    std::printf("flood: %d unclaimed lines (%.1f MB), markers every %d\n", FloodLines,
                flood.size() / 1048576.0, MarkEvery);

    {
        FloodServer server;
        const pid_t pid = spawn({self, "--engine", std::to_string(server.port())}, {});
        const auto samples = server.serve(pid, flood);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        report("engine", samples);
    }
    {
        QTemporaryDir folder;
        const QString config = folder.path() + QStringLiteral("/config");
        const QString data = folder.path() + QStringLiteral("/data");
        QDir().mkpath(config + QStringLiteral("/Tavlo"));
        QDir().mkpath(data + QStringLiteral("/Tavlo"));
        FloodServer server;
        Settings settings;
        settings.Nick = QStringLiteral("tavlo");
        settings.AutoConnect = true;
        settings.servers[0].Server = QStringLiteral("127.0.0.1");
        settings.servers[0].Port = server.port();
        settings.LogPath = data + QStringLiteral("/Tavlo/Logs");
        RegistryKey key(config + QStringLiteral("/Tavlo/Tavlo.conf"));
        SecretStore secrets(data + QStringLiteral("/Tavlo/secret.key"));
        settings.save(key, secrets);
        key.close();
        const pid_t pid = spawn({TAVLO_CLIENT}, {"XDG_CONFIG_HOME=" + config.toStdString(),
                                                 "XDG_DATA_HOME=" + data.toStdString(),
                                                 "QT_QPA_PLATFORM=offscreen"});
        const auto samples = server.serve(pid, flood);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        report("client", samples);
    }
    std::printf("goals: client at most 10 us CPU/line, peak at most 80 MB and flat from 100 000 "
                "to 300 000 lines\n");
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
    return runBenchmark("/proc/self/exe");
}
