#pragma once

// The registration request the transport tests connect with, built in one place.

#include "irc/irc_session.h"

#include <QByteArray>

#include <cstdint>

namespace tavlo::test {

enum class Tls { Off, On };

/// A request for `host`:`port` registering as nick "tester", user "tuser", "Test User".
inline ConnectRequest connectRequest(const QByteArray& host, std::uint16_t port, Tls tls = Tls::Off)
{
    ConnectRequest request;
    request.host = host;
    request.port = port;
    request.nick = "tester";
    request.user = "tuser";
    request.fullName = "Test User";
    request.tls = tls == Tls::On;
    return request;
}

} // namespace tavlo::test
