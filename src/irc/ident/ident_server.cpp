#include "irc/ident/ident_server.h"

#include "irc/event_conversion.h"
#include "irc/ident/ident_query.h"
#include "platform/codepage.h"
#include "platform/unique_fd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace tavlo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ListenBacklog = 5;
constexpr std::uint32_t MaxPort = 65535;

/// A listening socket on every local address: IPv6 with IPv4 mapped in when the system
/// has IPv6, plain IPv4 otherwise; non-blocking, so accepting stops when none is waiting.
/// Invalid when it cannot be made, bound or set listening.
unique_fd openListener(std::uint16_t port)
{
    const int one = 1;
    const int zero = 0;
    unique_fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.valid()) {
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) != 0 ||
            ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fd.reset();
        }
    }
    if (!fd.valid()) {
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) {
            return fd;
        }
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fd.reset();
            return fd;
        }
    }
    if (::listen(fd.get(), ListenBacklog) != 0) {
        fd.reset();
    }
    return fd;
}

std::uint16_t localPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

/// One client waiting to be answered.
struct Connection {
    unique_fd fd;
    Clock::time_point deadline;
    std::array<char, IdentServer::QueryBufferSize> query{};
    std::size_t length = 0; ///< bytes of `query` received so far
};

/// What one read left a connection as.
enum class ReadOutcome {
    Waiting,  ///< no line end yet; the query may still be coming
    Complete, ///< a query to answer: up to its line end, a full buffer, or the peer's end
    Dropped,  ///< gone without a query: close without a reply or an event
};

/// Reads what has arrived, up to the query's line end.
ReadOutcome readQuery(Connection& c)
{
    const std::size_t room = c.query.size() - 1 - c.length;
    const ssize_t n = ::recv(c.fd.get(), c.query.data() + c.length, room, 0);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? ReadOutcome::Waiting
                                                                         : ReadOutcome::Dropped;
    }
    if (n == 0) {
        // The peer has finished sending: whatever came is its query.
        return c.length > 0 ? ReadOutcome::Complete : ReadOutcome::Dropped;
    }
    const char* fresh = c.query.data() + c.length;
    c.length += static_cast<std::size_t>(n);
    const bool lineEnd = std::memchr(fresh, '\n', static_cast<std::size_t>(n)) != nullptr;
    return lineEnd || c.length == c.query.size() - 1 ? ReadOutcome::Complete : ReadOutcome::Waiting;
}

/// Reads and throws away what the peer sent beyond its query, so that the close ends the
/// connection in order instead of resetting it, which could cost the peer its answer.
void discardUnread(int fd)
{
    constexpr int MaxReads = 16;
    char scratch[4096];
    for (int i = 0; i<MaxReads&& ::recv(fd, scratch, sizeof scratch, 0)> 0; ++i) {
    }
}

/// Milliseconds from now until the earliest deadline, rounded up; -1 when none.
int pollTimeout(const std::vector<Connection>& connections)
{
    if (connections.empty()) {
        return -1;
    }
    Clock::time_point earliest = connections.front().deadline;
    for (const Connection& c : connections) {
        earliest = std::min(earliest, c.deadline);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
}

} // namespace

IdentServer::IdentServer(const QString& userId, const QString& systemName, std::uint32_t port,
                         EventSink* sink, std::chrono::milliseconds receiveTimeout)
    : userId_(userId), systemName_(systemName), port_(port), sink_(sink),
      receiveTimeout_(receiveTimeout), stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); })
{
}

IdentServer::~IdentServer()
{
    stop();
}

void IdentServer::stop()
{
    if (stopEvent_.valid()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopEvent_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::uint16_t IdentServer::waitUntilListening(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    stateChanged_.wait_for(lock, timeout, [this] { return state_ != State::Starting; });
    return state_ == State::Listening ? boundPort_ : 0;
}

void IdentServer::setState(State state, std::uint16_t port)
{
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        boundPort_ = port;
    }
    stateChanged_.notify_all();
}

void IdentServer::run()
{
    // Without the stop event a stop could not reach a blocked poll: do not listen at all.
    // A port that cannot be bound leaves the server silently not listening.
    unique_fd listener = stopEvent_.valid() && port_ <= MaxPort
                             ? openListener(static_cast<std::uint16_t>(port_))
                             : unique_fd();
    if (!listener.valid()) {
        setState(State::Failed, 0);
        return;
    }
    setState(State::Listening, localPort(listener.get()));

    std::vector<Connection> connections;
    connections.reserve(MaxConnections);
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({stopEvent_.get(), POLLIN, 0});
        fds.push_back({listener.get(), POLLIN, 0});
        for (const Connection& c : connections) {
            fds.push_back({c.fd.get(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), pollTimeout(connections)) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break; // stop()
        }

        // Each connection in turn; fds[i + 2] belongs to connections[i] as polled.
        const Clock::time_point now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            ReadOutcome outcome = ReadOutcome::Waiting;
            if (fds[i + 2].revents != 0) {
                outcome = readQuery(c);
            }
            if (outcome == ReadOutcome::Waiting && now >= c.deadline) {
                // Out of time: a part of a query is answered as it stands, silence is not.
                outcome = c.length > 0 ? ReadOutcome::Complete : ReadOutcome::Dropped;
            }
            if (outcome == ReadOutcome::Complete) {
                c.query[c.length] = '\0';
                const QByteArray reply = answer(c.fd.get(), c.query.data(), c.length);
                discardUnread(c.fd.get());
                c.fd.reset();
                report(IrcEventType::IdentReply, reply.constData());
            }
            if (outcome == ReadOutcome::Waiting) {
                if (kept != i) {
                    connections[kept] = std::move(c);
                }
                ++kept;
            }
        }
        connections.resize(kept);

        if (fds[1].revents & POLLIN) {
            for (;;) {
                unique_fd client(
                    ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!client.valid()) {
                    break; // none left waiting (or a transient error: poll tells again)
                }
                if (connections.size() >= MaxConnections) {
                    // A crowd of silent clients must not lock out a real query: the one
                    // that has waited longest goes.
                    connections.erase(connections.begin());
                }
                Connection& c = connections.emplace_back();
                c.fd = std::move(client);
                c.deadline = Clock::now() + receiveTimeout_;
            }
        }
    }
}

QByteArray IdentServer::answer(int client, char* query, std::size_t length)
{
    report(IrcEventType::IdentRequest, query);
    const IdentQuery parsed = parseIdentQuery(std::string_view(query, length));
    // The locale's code page, not the server's: the asking host is not the IRC server.
    const QByteArray reply = codepage::fromWide(identReplyText(parsed, systemName_, userId_), 0);
    // The socket is fresh and the line short, so it goes out at once (a write that would
    // block fails instead); errors are ignored, the connection is closed either way.
    const QByteArray line = reply + "\r\n";
    writeAll(client, line.constData(), static_cast<std::size_t>(line.size()));
    return reply;
}

void IdentServer::report(IrcEventType type, const char* raw)
{
    if (sink_ != nullptr) {
        IrcEvent event;
        event.type = type;
        event.rawText = eventText(QByteArrayView(raw), codePage_, fallback_);
        sink_->deliver(event);
    }
}

std::unique_ptr<IdentServer> startIdentServer(const QString& userId, const QString& systemName,
                                              std::uint32_t port, EventSink* sink,
                                              std::chrono::milliseconds receiveTimeout)
{
    return std::make_unique<IdentServer>(userId, systemName, port, sink, receiveTimeout);
}

void stopIdentServer(std::unique_ptr<IdentServer>& server)
{
    if (server) {
        server->stop();
        server.reset();
    }
}

} // namespace tavlo
