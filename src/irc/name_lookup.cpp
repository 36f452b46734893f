/*
 * Turns a host into socket addresses, either by parsing a literal or by running a resolver on a
 * detached thread. start() builds the shared record and its eventfd before the thread exists;
 * finish() then stores the result under the mutex and signals the descriptor, and takeAddresses()
 * moves the result out. A name that does not resolve signals as well, with an empty list, so the
 * waiter need not tell the two apart to wake.
 */
#include "irc/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace tavlo {

bool makeSocketAddress(const char* text, std::uint16_t port, SocketAddress& out)
{
    out = SocketAddress{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        out.length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        out.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

AddressList systemResolver(const QByteArray& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    const QByteArray service = QByteArray::number(port);
    addrinfo* found = nullptr;
    AddressList addresses;
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0) {
        return addresses;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Keeps the copy below within the fixed storage.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

std::shared_ptr<NameLookup> NameLookup::start(const NameResolver& resolver, const QByteArray& host,
                                              std::uint16_t port)
{
    std::shared_ptr<NameLookup> lookup(new NameLookup);
    lookup->ready_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Calling an empty std::function would throw inside the thread and end the process, so it is
    // refused here.
    if (!lookup->ready_.valid() || !resolver) {
        return nullptr;
    }
    try {
        // The thread owns copies of everything it reads; the record outlives whichever side
        // is still there.
        std::thread([lookup, resolver, host, port] {
            lookup->finish(resolver(host, port));
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return lookup;
}

void NameLookup::finish(AddressList addresses)
{
    {
        std::lock_guard lock(mutex_);
        addresses_ = std::move(addresses);
    }
    // Written after the list is stored, so a waiter woken by poll() finds it complete.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(ready_.get(), &one, sizeof one);
}

AddressList NameLookup::takeAddresses()
{
    std::lock_guard lock(mutex_);
    // Leaves the record's list empty: a second call returns no addresses.
    return std::move(addresses_);
}

} // namespace tavlo
