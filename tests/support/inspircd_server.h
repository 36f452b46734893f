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

    /// Starts the server (check isRunning()); the destructor stops it by its PID.
    InspircdServer();
    ~InspircdServer() override;
    InspircdServer(const InspircdServer&) = delete;
    InspircdServer& operator=(const InspircdServer&) = delete;

    bool isRunning() const override { return m_process.isRunning(); }
    std::uint16_t port() const override { return m_port; }
    const char* serverName() const override { return ServerName; }
    std::string log() const override;

private:
    bool start();

    QString m_folder;
    ServerProcess m_process;
    std::uint16_t m_port = 0;
};

} // namespace tavlo::test
