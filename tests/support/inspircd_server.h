#pragma once

// A second real IRC server for integration tests: inspircd on 127.0.0.1 in the foreground,
// its configuration in a temporary folder, with halfops. It looks nothing up: host names and
// ident are off and its resolver is pointed at the loopback address.

#include "support/server_process.h"

#include <QString>

#include <cstdint>
#include <string>

namespace tavlo::test {

class InspircdServer : public TestIrcServer {
public:
    static constexpr const char* ServerName = "irc.insp.test";
    static constexpr const char* Binary = "/usr/sbin/inspircd";

    /// How much a client may send and be sent before the server drops it.
    enum class Limits {
        /// Generous, and no fake lag: the tests connect several clients from one address.
        Generous,
        /// The receive and send queues, the connect threshold and the fake lag of Debian's
        /// packaged configuration, as a user's server has them (only the per-address client
        /// count is raised, for the test's clients).
        Stock,
    };

    /// Starts the server (check isRunning()); the destructor stops it by its PID.
    explicit InspircdServer(Limits limits = Limits::Generous);
    ~InspircdServer() override;
    InspircdServer(const InspircdServer&) = delete;
    InspircdServer& operator=(const InspircdServer&) = delete;

    bool isRunning() const override { return m_process.isRunning(); }
    std::uint16_t port() const override { return m_port; }
    const char* serverName() const override { return ServerName; }
    std::string log() const override;

private:
    bool start();

    Limits m_limits;
    QString m_folder;
    ServerProcess m_process;
    std::uint16_t m_port = 0;
};

} // namespace tavlo::test
