#include "irc/ident/ident_server.h"

#include "irc/ident/ident_query.h"
#include "platform/codepage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace tavlo {

namespace {

constexpr int ListenBacklog = 5;
constexpr std::uint32_t MaxPort = 65535;

void closeQuietly(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}

/// A listening socket on every local address: IPv6 with IPv4 mapped in when the system
/// has IPv6, plain IPv4 otherwise. -1 when it cannot be made or bound.
int openListener(std::uint16_t port)
{
    const int one = 1;
    const int zero = 0;
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
    }
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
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

void sendAll(int fd, const char* bytes, std::size_t length)
{
    // Errors are ignored: the connection is closed either way.
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

} // namespace

IdentServer::IdentServer(const QString& userId, const QString& systemName, std::uint32_t port,
                         EventSink* sink, std::chrono::milliseconds receiveTimeout)
    : userId_(userId), systemName_(systemName), port_(port), sink_(sink),
      receiveTimeout_(receiveTimeout), thread_([this] { run(); })
{
}

IdentServer::~IdentServer()
{
    stop();
}

void IdentServer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // shutdown wakes a blocked accept or recv; close alone would not on Linux.
        if (listenSocket_ >= 0) {
            ::shutdown(listenSocket_, SHUT_RDWR);
        }
        if (clientSocket_ >= 0) {
            ::shutdown(clientSocket_, SHUT_RDWR);
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // The thread closes what it opened; this covers a thread that could not start.
    std::lock_guard lock(mutex_);
    closeQuietly(clientSocket_);
    closeQuietly(listenSocket_);
    clientSocket_ = listenSocket_ = -1;
}

std::uint16_t IdentServer::waitUntilListening(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    stateChanged_.wait_for(lock, timeout, [this] { return state_ != State::Starting; });
    return state_ == State::Listening ? boundPort_ : 0;
}

bool IdentServer::adopt(int& slot, int fd)
{
    std::lock_guard lock(mutex_);
    if (stopping_) {
        ::close(fd);
        return false;
    }
    slot = fd;
    return true;
}

void IdentServer::release(int& slot)
{
    std::lock_guard lock(mutex_);
    closeQuietly(slot);
    slot = -1;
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
    int fd = port_ <= MaxPort ? openListener(static_cast<std::uint16_t>(port_)) : -1;
    // Listening before the stopping thread can see the socket: a shutdown of a socket that
    // does not listen yet does nothing, and the accept after it would never return.
    if (fd >= 0 && ::listen(fd, ListenBacklog) != 0) {
        ::close(fd);
        fd = -1;
    }
    // A port that cannot be bound leaves the server silently not listening.
    if (fd < 0 || !adopt(listenSocket_, fd)) {
        setState(State::Failed, 0);
        return;
    }
    setState(State::Listening, localPort(fd));

    for (;;) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break; // the listening socket was shut down, or is broken
        }
        if (!adopt(clientSocket_, client)) {
            break;
        }
        answer(client);
        release(clientSocket_);
    }
    release(listenSocket_);
}

void IdentServer::answer(int client)
{
    // A silent client must not hold the server: the receive gives up after the timeout.
    const auto ms = receiveTimeout_.count();
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    char buffer[QueryBufferSize];
    ssize_t received;
    do {
        received = ::recv(client, buffer, sizeof buffer - 1, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        return;
    }
    buffer[received] = '\0';

    if (sink_ != nullptr) {
        IrcEvent request;
        request.type = IrcEventType::IdentRequest;
        request.raw = buffer;
        sink_->deliver(request);
    }

    const IdentQuery query =
        parseIdentQuery(std::string_view(buffer, static_cast<std::size_t>(received)));
    // The locale's code page, not the server's: the asking host is not the IRC server.
    const QByteArray reply = codepage::fromWide(identReplyText(query, systemName_, userId_), 0);
    sendAll(client, reply.constData(), static_cast<std::size_t>(reply.size()));
    sendAll(client, "\r\n", 2);
    release(clientSocket_);

    if (sink_ != nullptr) {
        IrcEvent replyEvent;
        replyEvent.type = IrcEventType::IdentReply;
        replyEvent.raw = reply.constData();
        sink_->deliver(replyEvent);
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
