// End-to-end flood: a server process on loopback sends FloodLines PRIVMSG lines to a joined
// channel, then a PING whose PONG marks the end. The client side is the real stack: worker,
// session, splitter, parser, callbacks, the event queue to a receiving thread that
// applies the receiver's conversion. A plain read-and-count client over the same stream is
// the floor. Figures: CPU microseconds per line of this process (getrusage), so the server's
// own work (a separate process) is not counted.
//
// Everything runs three times over: on all the cores this process may use, and pinned
// (sched_setaffinity) to two cores and to one, as on the small devices the client is for.
// The server is forked before any pinning and keeps all cores.

#include "irc/connection_worker.h"
#include "irc/event_conversion.h"
#include "irc/event_queue.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tavlo;

constexpr int FloodLines = 300000;
constexpr int Runs = 3;
/// CPU microseconds per line at most: on all cores, on two, on one.
constexpr double GoalAllCores = 3.0;
constexpr double GoalTwoCores = 6.0;
constexpr double GoalOneCore = 10.0;
constexpr const char* EndToken = "flood-end";

/// The flood itself: about 75 bytes a line, every fourth with colour and bold codes.
std::string makeFlood()
{
    std::string flood;
    flood.reserve(static_cast<std::size_t>(FloodLines) * 80);
    char line[160];
    for (int i = 0; i < FloodLines; ++i) {
        const int n = i % 4 == 0
                          ? std::snprintf(line, sizeof line,
                                          ":nick%03d!~user@host%d.invalid PRIVMSG #flood :\x03"
                                          "4,1red\x03 and \x02"
                                          "bold\x02 line %06d\r\n",
                                          i % 1000, i % 97, i)
                          : std::snprintf(line, sizeof line,
                                          ":nick%03d!~user@host%d.invalid PRIVMSG #flood :"
                                          "plain chatter number %06d ok\r\n",
                                          i % 1000, i % 97, i);
        flood.append(line, static_cast<std::size_t>(n));
    }
    return flood;
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

/// Reads until `needle` has come; false when the peer closed first.
bool readUntil(int fd, const char* needle)
{
    std::string seen;
    char buffer[4096];
    while (seen.find(needle) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.size() > 65536) {
            seen.erase(0, seen.size() - 1024);
        }
    }
    return true;
}

/// The server, in a child process: one client per run; registration, join, flood, PING,
/// wait for the PONG, close. Ends when the parent closes the listening socket's peer side.
void serveForever(int listener, const std::string& flood)
{
    const std::string welcome = ":irc.flood.test 001 tavlo :Welcome\r\n"
                                ":tavlo!~tavlo_user@127.0.0.1 JOIN :#flood\r\n"
                                ":irc.flood.test 353 tavlo = #flood :@tavlo nick001 nick002\r\n"
                                ":irc.flood.test 366 tavlo #flood :End of NAMES list\r\n";
    const std::string ping = std::string("PING :") + EndToken + "\r\n";
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        if (readUntil(client, "USER ") && sendAll(client, welcome.data(), welcome.size()) &&
            sendAll(client, flood.data(), flood.size()) &&
            sendAll(client, ping.data(), ping.size())) {
            readUntil(client, EndToken);
        }
        ::close(client);
    }
}

double cpuMicroseconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// The floor: read and count line feeds, answer the PING. `chunk` bytes per receive.
long floorRun(std::uint16_t port, std::size_t chunk)
{
    const int fd = connectTo(port);
    if (fd < 0) {
        return -1;
    }
    const char registration[] = "NICK tavlo\r\nUSER tavlo_user * 0 :tavlo\r\n";
    sendAll(fd, registration, sizeof registration - 1);
    std::vector<char> buffer(chunk);
    long lines = 0;
    const long expected = FloodLines + 5; // welcome block, flood, PING
    while (lines < expected) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        lines += std::count(buffer.data(), buffer.data() + n, '\n');
    }
    const std::string pong = std::string("PONG ") + EndToken + "\r\n";
    sendAll(fd, pong.data(), pong.size());
    ::close(fd);
    return lines;
}

/// The receiving side of the hand-over: the conversion rule, and a count.
struct Receiver {
    std::mutex mutex;
    std::condition_variable ended;
    bool lost = false;
    long messages = 0;
    long long units = 0;

    void handle(IrcEvent& event)
    {
        if (event.type == IrcEventType::PrivateMessage) {
            ++messages;
            units += event.text.size() + event.nick.size();
        }
        if (event.type == IrcEventType::ConnectionLost) {
            std::lock_guard lock(mutex);
            lost = true;
            ended.notify_all();
        }
    }
};

/// For the breakdown: the receiver called on the worker thread itself, no hand-over.
class InlineSink : public EventSink {
public:
    explicit InlineSink(Receiver& receiver) : receiver_(receiver) {}
    void deliver(IrcEvent& event) override { receiver_.handle(event); }

private:
    Receiver& receiver_;
};

/// The whole stack; returns the number of messages the receiver saw. With `handOver`
/// false the receiver runs on the worker thread, which shows what the hand-over costs.
long stackRun(std::uint16_t port, const QString& totalsFile, bool handOver)
{
    Receiver receiver;
    EventQueue handOverSink([&receiver](IrcEvent& event) { receiver.handle(event); });
    InlineSink inlineSink(receiver);
    EventSink& sink = handOver ? static_cast<EventSink&>(handOverSink) : inlineSink;
    std::thread receiving;
    if (handOver) {
        receiving = std::thread([&handOverSink] { handOverSink.runUntilClosed(); });
    }

    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    session.setEventSink(&sink, 0);
    session.setLineHandler(&parser);
    ConnectionSettingsSlot slot;
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.nick = QStringLiteral("tavlo");
    settings.user = QStringLiteral("tavlo_user");
    settings.fullName = QStringLiteral("tavlo");
    slot.store(settings);
    ConnectionWorker worker(session, parser, slot, &sink);
    worker.totalsFile = totalsFile;
    worker.start();
    worker.requestConnection();
    {
        std::unique_lock lock(receiver.mutex);
        receiver.ended.wait(lock, [&receiver] { return receiver.lost; });
    }
    handOverSink.close();
    worker.requestStop();
    worker.join();
    if (receiving.joinable()) {
        receiving.join();
    }
    return receiver.messages;
}

/// The best figures of one placement.
struct Figures {
    double floor = 1e300;
    double floor64k = 1e300;
    double stack = 1e300;
    double inlineStack = 1e300;
    bool complete = true; ///< every run saw every message
};

/// Runs floor and stack `Runs` times on the CPUs this thread may use now.
Figures measure(std::uint16_t port, const QString& totalsFile)
{
    Figures best;
    for (int run = 0; run < Runs; ++run) {
        double start = cpuMicroseconds();
        const long floorLines = floorRun(port, 1023);
        const double floorCost = (cpuMicroseconds() - start) / FloodLines;
        start = cpuMicroseconds();
        floorRun(port, 65536);
        const double floorBigCost = (cpuMicroseconds() - start) / FloodLines;
        start = cpuMicroseconds();
        const long messages = stackRun(port, totalsFile, true);
        const double stackCost = (cpuMicroseconds() - start) / FloodLines;
        start = cpuMicroseconds();
        const long inlineMessages = stackRun(port, totalsFile, false);
        const double inlineCost = (cpuMicroseconds() - start) / FloodLines;
        std::printf("  run %d: floor %.3f us/line (%ld lines), floor 64K %.3f, end-to-end %.3f "
                    "(%ld messages), without hand-over %.3f\n",
                    run + 1, floorCost, floorLines, floorBigCost, stackCost, messages, inlineCost);
        if (messages != FloodLines || inlineMessages != FloodLines) {
            std::printf("  the receiver saw %ld and %ld of %d messages\n", messages, inlineMessages,
                        FloodLines);
            best.complete = false;
        }
        best.floor = std::min(best.floor, floorCost);
        best.floor64k = std::min(best.floor64k, floorBigCost);
        best.stack = std::min(best.stack, stackCost);
        best.inlineStack = std::min(best.inlineStack, inlineCost);
    }
    return best;
}

/// The first `count` CPUs of `from`.
cpu_set_t firstCpus(const cpu_set_t& from, int count)
{
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &from)) {
            CPU_SET(cpu, &chosen);
        }
    }
    return chosen;
}

} // namespace

int main()
{
    std::setlocale(LC_ALL, "");
    QTemporaryDir scratch;
    const QString totalsFile = scratch.path() + QStringLiteral("/Tavlo.conf");

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    const std::uint16_t port = ntohs(address.sin_port);
    const std::string flood = makeFlood();
    const pid_t server = ::fork();
    if (server == 0) {
        serveForever(listener, flood);
        _exit(0);
    }
    ::close(listener);

    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) {
        std::perror("sched_getaffinity");
        return 1;
    }
    std::printf("flood: %d PRIVMSG lines, %.1f bytes a line on average; %d cores usable\n",
                FloodLines, static_cast<double>(flood.size()) / FloodLines, CPU_COUNT(&all));

    struct Placement {
        const char* name;
        int cores; ///< 0: all
        double goal;
        Figures figures;
    };
    Placement placements[] = {
        {"all cores", 0, GoalAllCores, {}},
        {"2 cores", 2, GoalTwoCores, {}},
        {"1 core", 1, GoalOneCore, {}},
    };
    for (Placement& p : placements) {
        // Threads made from here on (worker, receiver) inherit this thread's CPUs.
        const cpu_set_t cpus = p.cores == 0 ? all : firstCpus(all, p.cores);
        if (::sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
            std::perror("sched_setaffinity");
            return 1;
        }
        std::printf("%s (%d):\n", p.name, CPU_COUNT(&cpus));
        p.figures = measure(port, totalsFile);
    }
    ::sched_setaffinity(0, sizeof all, &all);

    std::printf("\nbest of %d runs, CPU microseconds per line:\n", Runs);
    std::printf("%-10s %12s %12s %14s %16s %10s\n", "placement", "floor", "floor 64K", "end-to-end",
                "no hand-over", "goal");
    bool met = true;
    for (const Placement& p : placements) {
        const bool ok = p.figures.complete && p.figures.stack <= p.goal;
        met = met && ok;
        std::printf("%-10s %12.3f %12.3f %14.3f %16.3f %7.1f %s\n", p.name, p.figures.floor,
                    p.figures.floor64k, p.figures.stack, p.figures.inlineStack, p.goal,
                    ok ? "met" : "NOT met");
    }
    std::printf("goals (end-to-end: %.0f us on all cores, %.0f on 2, %.0f on 1): %s\n",
                GoalAllCores, GoalTwoCores, GoalOneCore, met ? "met" : "NOT met");

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return met ? 0 : 2;
}
