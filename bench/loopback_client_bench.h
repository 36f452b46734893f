#pragma once

// What the whole-client benchmarks share: a loopback listener, settings pointing the client at
// it in plain text, and the registration a server without CAP gives.

#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace tavlo::bench {

/// A socket listening on 127.0.0.1 at a free port (-1 when it could not be made).
struct LoopbackListener {
    int fd = -1;
    std::uint16_t port = 0;
};

inline LoopbackListener listenOnLoopback()
{
    LoopbackListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.fd, 1) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        listener.fd = -1;
        return listener;
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}

/// Saves settings whose active entry is 127.0.0.1:`port` in plain text, nick "tavlo".
inline void savePlainLoopbackSettings(std::uint16_t port)
{
    Settings settings;
    settings.Nick = QStringLiteral("tavlo");
    settings.servers[0].Server = QStringLiteral("127.0.0.1");
    settings.servers[0].Port = port;
    settings.servers[0].SSL = false; // a new entry asks for TLS
    settings.aserv = 0;
    RegistryKey key;
    SecretStore secrets;
    settings.save(key, secrets);
}

/// Reads the client's registration up to its USER line, answering its CAP LS as a server
/// without CAP does, so registration goes on at once. False when the client went away.
inline bool readRegistration(int client)
{
    char buffer[4096];
    std::string in;
    bool capAnswered = false;
    while (in.find("USER ") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        in.append(buffer, static_cast<std::size_t>(n));
        if (!capAnswered && in.find("CAP LS") != std::string::npos) {
            const char unknown[] = ":bench.test 421 * CAP :Unknown command\r\n";
            capAnswered = ::send(client, unknown, sizeof unknown - 1, MSG_NOSIGNAL) > 0;
        }
    }
    return true;
}

} // namespace tavlo::bench
