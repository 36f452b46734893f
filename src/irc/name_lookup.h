#pragma once

// Name lookup for the session, on a thread of its own that a close can walk away from: the
// lookup thread holds only its own copies and a shared record, never the session.

#include "platform/unique_fd.h"

#include <QByteArray>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavlo {

/// One address to connect to: a socket address with its family.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

/// The address `text` (an IPv4 or IPv6 literal) at `port`; false when it is no literal.
bool makeSocketAddress(const char* text, std::uint16_t port, SocketAddress& out);

using AddressList = std::vector<SocketAddress>;

/// Turns a host name and port into the addresses to try, in order; empty when the name does
/// not resolve. It may block for long. It runs on a lookup thread that a close abandons, so
/// it must hold nothing that may go away before it returns (copies or shared ownership only).
using NameResolver = std::function<AddressList(const QByteArray& host, std::uint16_t port)>;

/// The system's resolver (getaddrinfo: IPv4 and IPv6, stream sockets).
AddressList systemResolver(const QByteArray& host, std::uint16_t port);

/// One lookup in progress. The record is shared by the waiting side and the lookup thread;
/// whichever lets go last frees it, so the waiter may leave at any moment.
class NameLookup {
public:
    /// Starts `resolver` on a thread of its own; null when no thread could be started.
    static std::shared_ptr<NameLookup> start(const NameResolver& resolver, const QByteArray& host,
                                             std::uint16_t port);

    /// Becomes readable once the answer is in (an eventfd); for poll().
    int readyFd() const { return ready_.get(); }
    /// The addresses once readyFd() was readable; empty before.
    AddressList takeAddresses();

private:
    NameLookup() = default;
    void finish(AddressList addresses);

    unique_fd ready_;
    std::mutex mutex_;
    AddressList addresses_;
};

} // namespace tavlo
