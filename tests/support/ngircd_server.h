#pragma once

// A real IRC server for integration tests: ngircd on 127.0.0.1 with a configuration written
// into a temporary folder. LineClient (line_client.h) plays the other users.

#include "support/server_process.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <string>

namespace tavlo::test {

/// A port on 127.0.0.1 that was free a moment ago (the system picked it).
std::uint16_t freeLoopbackPort();

/// How the server is set up.
struct NgircdOptions {
    QString password;    ///< the server password; empty: none asked
    QString tlsCertFile; ///< with tlsKeyFile: also listen for TLS on tlsPort()
    QString tlsKeyFile;
    int pingTimeoutSeconds = 120; ///< ngircd accepts 5 and above
    int pongTimeoutSeconds = 20;
    QString motd = QStringLiteral("Tavlo test server");
    std::uint16_t port = 0; ///< 0: a free one; else this one (a restart on the same port)
};

/// One running ngircd. It is started by the constructor (check isRunning()) and stopped,
/// by its PID, by the destructor. Run as root, ngircd drops to user nobody, so every file
/// it reads is copied into a world-readable folder of its own.
class NgircdServer : public TestIrcServer {
public:
    /// The server's name, as it appears in the prefix of its replies.
    static constexpr const char* ServerName = "irc.tavlo.test";

    explicit NgircdServer(NgircdOptions options = {});
    ~NgircdServer() override;
    NgircdServer(const NgircdServer&) = delete;
    NgircdServer& operator=(const NgircdServer&) = delete;

    /// True when the server accepts connections on its port(s).
    bool isRunning() const override { return m_process.isRunning(); }
    std::uint16_t port() const override { return m_port; }
    const char* serverName() const override { return ServerName; }
    /// 0 when no certificate was given.
    std::uint16_t tlsPort() const { return m_tlsPort; }
    std::string log() const override;

private:
    bool start();

    NgircdOptions m_options;
    QString m_folder;
    ServerProcess m_process;
    std::uint16_t m_port = 0;
    std::uint16_t m_tlsPort = 0;
};

} // namespace tavlo::test
