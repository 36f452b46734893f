/*
 * Runs a server in network and mount namespaces of its own, forwards a loopback port on the test's
 * side to it and answers its DNS queries with "no such name". start() binds the outer listener,
 * launches the command through unshare and a shell script, and hands the new namespace to a
 * thread. That thread, in run(), enters the namespace, binds the resolver, waits until the inner
 * port accepts, sets ready_ and stays in relay(), one poll loop for all traffic. stop() ends the
 * process and joins the thread before closing the descriptors they share; start() also uses it to
 * undo a failed attempt.
 */
#include "support/network_namespace.h"

#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Paces both the wait for ready_ in start() and the connection attempts in run().
constexpr auto PollInterval = 20ms;
constexpr std::uint16_t DnsPort = 53;
constexpr int SendTimeoutSeconds = 5;
constexpr const char* Unshare = "/usr/bin/unshare";
constexpr const char* Ip = "/usr/sbin/ip";
constexpr const char* Mount = "/usr/bin/mount";

// Runs as /bin/sh inside the new namespaces, then becomes the server: $1 the folder laid
// under /usr/lib, $2 the resolv.conf to show, then the server's command line.
constexpr const char* SetupScript =
    "/usr/sbin/ip link set lo up || exit 1\n"
    "if [ -n \"$1\" ]; then /usr/bin/mount -t overlay overlay -o \"lowerdir=/usr/lib:$1\" "
    "/usr/lib || exit 1; fi\n"
    "if [ -n \"$2\" ]; then /usr/bin/mount --bind \"$2\" /etc/resolv.conf || exit 1; fi\n"
    "shift 2\n"
    "exec \"$@\"\n";

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Connects within the network namespace of the calling thread, so from the bridge thread it
// reaches the server inside.
int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The link's text, such as net:[4026532001], identifies the namespace: equal texts mean the same
// one. Empty when the link can't be read, for example because the process is gone.
std::string namespaceOf(const std::string& process)
{
    char target[128] = {};
    const std::string link = "/proc/" + process + "/ns/net";
    // readlink() adds no zero byte, so the string is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

/// True when the child `pid` has ended; it is left for ServerProcess to reap.
bool hasEnded(pid_t pid)
{
    // With WNOHANG waitid() also returns 0 when the child is still running. si_pid then stays 0,
    // which is why it is compared with `pid`.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A send time-out set by relay() ends up here as well and makes the caller drop the
        // connection.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Builds the reply from the query's own header and question. A readable question gets "no such
// name", an unreadable one gets "format error" without the question, and an empty result means
// that nothing should be sent.
std::vector<unsigned char> noSuchNameAnswer(const unsigned char* query, std::size_t length)
{
    constexpr std::size_t HeaderSize = 12;
    constexpr unsigned char Response = 0x80;
    // Keeps the opcode and the recursion-desired bit of the query and clears the other flags. A
    // query byte of 0x01 becomes 0x81, and the byte after it is 0x83 for a readable question.
    constexpr unsigned char OpcodeAndRecursion = 0x79;
    constexpr unsigned char RecursionAvailable = 0x80;
    constexpr unsigned char FormatError = 1;
    constexpr unsigned char NoSuchName = 3;
    // Messages that are responses themselves get no reply, so two responders can't keep answering
    // each other.
    if (length < HeaderSize || (query[2] & Response) != 0) {
        return {};
    }
    // One question: its name as labels up to the empty one, then type and class.
    const unsigned questions = (unsigned{query[4]} << 8) | query[5];
    std::size_t end = HeaderSize;
    bool readable = questions == 1;
    // Each step skips a length byte and its label. For the name a.b `end` goes 12, 14, 16 and
    // stops at the zero byte there.
    while (readable && end < length && query[end] != 0) {
        readable = (query[end] & 0xC0) == 0; // no compression in a question
        end += std::size_t{query[end]} + 1;
    }
    // The five bytes are the empty label, two for the type and two for the class, so a.b needs 21
    // bytes in all. A name that ran past the buffer fails here too, as `end` is then at least
    // `length`.
    readable = readable && end + 5 <= length;
    end += 5;

    std::vector<unsigned char> answer(query, query + HeaderSize);
    answer[2] = Response | (query[2] & OpcodeAndRecursion);
    answer[3] = RecursionAvailable | (readable ? NoSuchName : FormatError);
    // Clears the four record counts; the query's ID in bytes 0 and 1 is kept so the client can
    // match the reply.
    for (std::size_t i = 4; i < HeaderSize; ++i) {
        answer[i] = 0;
    }
    if (readable) {
        answer[5] = 1;
        // Copies up to the end of the question only; further records in the query are left out, in
        // line with their zeroed counts.
        answer.insert(answer.end(), query + HeaderSize, query + end);
    }
    return answer;
}

NamespacedServerProcess::NamespacedServerProcess() = default;

NamespacedServerProcess::~NamespacedServerProcess()
{
    stop();
}

// An empty string means that the namespaces can be made; otherwise the text says why a test can't
// run here.
std::string NamespacedServerProcess::missingReason()
{
    if (::geteuid() != 0) {
        return "a network namespace of its own needs root";
    }
    for (const char* tool : {Unshare, Ip, Mount}) {
        if (::access(tool, X_OK) != 0) {
            return std::string(tool) + " is missing";
        }
    }
    // A container may forbid new namespaces even to root: try once.
    static const std::string refusal = [] {
        QProcess probe;
        // Merged so that the reason includes what unshare writes to its error output.
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QString::fromLatin1(Unshare),
                    {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("true")});
        if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            return std::string();
        }
        return "no network namespace can be made here: " + probe.readAll().trimmed().toStdString();
    }();
    return refusal;
}

bool NamespacedServerProcess::start(const std::vector<QByteArray>& argv, const QByteArray& logPath,
                                    const NamespaceSetup& setup, std::uint16_t innerPort,
                                    std::chrono::milliseconds timeout)
{
    // Lets the same object be started again, with the old process, thread and descriptors gone
    // first.
    stop();
    // The forwarder's port is bound before the server starts, so it can't be taken meanwhile.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    port_ = ntohs(address.sin_port);

    // Private propagation keeps the script's mounts out of the host's mount table. The "sh" after
    // the script becomes $0, so the two setup paths are $1 and $2; they are passed even when
    // empty, because the script tests them and then shifts both away.
    std::vector<QByteArray> command = {Unshare,     "--net", "--mount",         "--propagation",
                                       "private",   "--",    "/bin/sh",         "-c",
                                       SetupScript, "sh",    setup.extraUsrLib, setup.resolvConf};
    command.insert(command.end(), argv.begin(), argv.end());
    if (!process_.start(command, logPath, {}, timeout)) {
        stop();
        return false;
    }
    // unshare, the shell and the server are one process one after the other: its namespace
    // changes as soon as unshare has made the new one.
    const std::string ours = namespaceOf("self");
    const std::string pid = std::to_string(process_.pid());
    // Counted from here, after process_.start() had the whole timeout for itself; it covers both
    // waits below.
    const auto deadline = Clock::now() + timeout;
    int namespaceFd = -1;
    while (namespaceFd < 0 && Clock::now() < deadline && !hasEnded(process_.pid())) {
        const std::string theirs = namespaceOf(pid);
        if (!theirs.empty() && theirs != ours) {
            // The open descriptor lets the bridge thread join the namespace by setns(); run()
            // closes it.
            namespaceFd = ::open(("/proc/" + pid + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    if (namespaceFd < 0) {
        stop();
        return false;
    }
    bridge_ = std::thread(&NamespacedServerProcess::run, this, namespaceFd, innerPort, timeout);
    // Ends early when the bridge gave up or the server died, instead of using up the timeout.
    while (!ready_ && !failed_ && Clock::now() < deadline && !hasEnded(process_.pid())) {
        std::this_thread::sleep_for(PollInterval);
    }
    if (!ready_) {
        stop();
        return false;
    }
    return true;
}

void NamespacedServerProcess::stop()
{
    process_.stop();
    if (bridge_.joinable()) {
        const char wake = 1;
        // The byte is never read, so it wakes the thread whether it is in the poll of run() or of
        // relay(), or only gets there later.
        [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &wake, 1);
        bridge_.join();
    }
    // Only after the join: until then the thread still polls the pipe and the listener. The flags
    // below wait for the same reason, as run() sets them.
    for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    ready_ = false;
    failed_ = false;
}

void NamespacedServerProcess::run(int namespaceFd, std::uint16_t innerPort,
                                  std::chrono::milliseconds timeout)
{
    // Only this thread moves; sockets it makes from now on are inside, the listener stays out.
    const bool entered = ::setns(namespaceFd, CLONE_NEWNET) == 0;
    ::close(namespaceFd);
    // The resolver binds every address: lo may not be up yet.
    const int dnsFd = entered ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(DnsPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Without the resolver the server's lookups would go unanswered, so failing to bind it fails
    // the whole start.
    if (dnsFd < 0 || ::bind(dnsFd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        if (dnsFd >= 0) {
            ::close(dnsFd);
        }
        failed_ = true;
        return;
    }
    const auto deadline = Clock::now() + timeout;
    while (!ready_ && Clock::now() < deadline) {
        // A successful connection shows that the server is listening. The server sees it as a
        // client that connects and leaves without sending anything.
        const int probe = connectLoopback(innerPort);
        if (probe >= 0) {
            ::close(probe);
            ready_ = true;
            break;
        }
        // Doubles as the pause between attempts: it lasts 20 ms unless stop() writes to the pipe.
        pollfd wake{wakeFds_[0], POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(PollInterval.count())) > 0) {
            break;
        }
    }
    if (ready_) {
        relay(dnsFd, innerPort);
    } else {
        failed_ = true;
    }
    ::close(dnsFd);
}

void NamespacedServerProcess::relay(int dnsFd, std::uint16_t innerPort)
{
    // One forwarded connection: the accepted socket on the test's side and the one connected to
    // the server within the namespace.
    struct Pair {
        int outside;
        int inside;
    };
    std::vector<Pair> pairs;
    const auto closePair = [&pairs](std::size_t index) {
        ::close(pairs[index].outside);
        ::close(pairs[index].inside);
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(index));
    };
    for (;;) {
        // Rebuilt each round in a fixed order: wake pipe, listener and resolver at 0 to 2, then
        // two entries per pair. Pair 0 sits at 3 and 4, pair 1 at 5 and 6.
        std::vector<pollfd> fds = {
            {wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {dnsFd, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            fds.push_back({pair.outside, POLLIN, 0});
            fds.push_back({pair.inside, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        // Taken before a new pair can be added, since that one has no entry in `fds` yet.
        const std::size_t polled = pairs.size();
        if ((fds[1].revents & POLLIN) != 0) {
            const int outside = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            // Sockets keep the namespace they were made in: `outside` comes from the listener
            // bound before the thread moved, `inside` is made here within the server's.
            const int inside = outside >= 0 ? connectLoopback(innerPort) : -1;
            if (inside >= 0) {
                // A side that stops reading can hold the relay up only this long.
                const timeval sendTimeout{SendTimeoutSeconds, 0};
                for (const int fd : {outside, inside}) {
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
                }
                pairs.push_back({outside, inside});
            } else if (outside >= 0) {
                ::close(outside);
            }
        }
        if ((fds[2].revents & POLLIN) != 0) {
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(dnsFd, query, sizeof query, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            const auto answer = n > 0 ? noSuchNameAnswer(query, static_cast<std::size_t>(n))
                                      : std::vector<unsigned char>();
            if (!answer.empty()) {
                ::sendto(dnsFd, answer.data(), answer.size(), 0,
                         reinterpret_cast<const sockaddr*>(&from), fromLength);
                // Counts the queries that were given a reply, including those answered with
                // "format error".
                ++dnsQuestions_;
            }
        }
        // Only the pairs that were polled (a new one was added after them), backwards, so
        // closing a pair doesn't shift the ones still to look at.
        for (std::size_t i = polled; i-- > 0;) {
            const pollfd& outside = fds[3 + 2 * i];
            const pollfd& inside = fds[4 + 2 * i];
            bool open = true;
            for (const auto& [from, to] :
                 {std::pair{&outside, pairs[i].inside}, std::pair{&inside, pairs[i].outside}}) {
                // Hang-ups and errors count too: recv() then returns 0 or less, which closes the
                // pair. One recv per poll result keeps these blocking sockets from stalling the
                // loop.
                if (open && from->revents != 0) {
                    char buffer[16384];
                    const ssize_t n = ::recv(from->fd, buffer, sizeof buffer, 0);
                    // The end of either direction closes both sockets of the pair.
                    open = n > 0 && sendAll(to, buffer, static_cast<std::size_t>(n));
                }
            }
            if (!open) {
                closePair(i);
            }
        }
    }
    // Reached through the wake byte or a failed poll(); the remaining connections are closed here
    // because nothing else holds their descriptors.
    while (!pairs.empty()) {
        closePair(pairs.size() - 1);
    }
}

} // namespace tavlo::test
