#pragma once

// A real IRC server for integration tests: ngircd on 127.0.0.1 with a configuration written
// into a temporary folder, and a small raw client that plays a second user.

#include "support/server_process.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// A plain IRC client on 127.0.0.1 for the test's side of a conversation. Answers PING by
/// itself; every other line is kept for waitForLine().
class RawIrcClient {
public:
    RawIrcClient() = default;
    ~RawIrcClient();
    RawIrcClient(const RawIrcClient&) = delete;
    RawIrcClient& operator=(const RawIrcClient&) = delete;

    /// Connects to 127.0.0.1:port; false when that fails.
    bool connectTo(std::uint16_t port);
    /// Sends PASS (when given), NICK and USER and waits for the welcome reply.
    bool registerAs(const std::string& nick, const std::string& password = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Sends one line; CR LF is added.
    bool sendLine(std::string_view line);
    /// The first line not yet consumed that matches the regular expression `pattern`
    /// (searched anywhere in the line); lines before it are consumed too. Nothing when none comes
    /// within `timeout` or the server closes the connection.
    std::optional<std::string>
    waitForLine(const std::string& pattern,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Every line received so far, consumed or not.
    const std::vector<std::string>& history() const { return m_history; }
    void close();

private:
    /// Reads what arrives within `timeout` into the line list; false when the peer closed.
    bool receive(std::chrono::milliseconds timeout);

    int m_fd = -1;
    std::string m_partial;
    std::vector<std::string> m_history;
    std::size_t m_consumed = 0;
};

} // namespace tavlo::test
