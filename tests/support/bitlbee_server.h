#pragma once

// BitlBee on 127.0.0.1 for SASL tests against a server that answers PLAIN in its own way:
// accounts are BitlBee's built-in ones (made with `register` in &bitlbee), and a wrong
// password gets 900 before 904. Each client is served by a process of its own.

#include "support/server_folder.h"
#include "support/server_process.h"

#include <cstdint>
#include <string>

namespace tavlo::test {

class BitlbeeServer : public TestIrcServer {
public:
    static constexpr const char* Binary = "/usr/sbin/bitlbee";
    static constexpr const char* ServerName = "localhost";

    /// Why BitlBee can't run here (not installed), or empty.
    static std::string missingReason();

    /// Starts BitlBee (check isRunning()); the destructor stops it by its PID.
    BitlbeeServer();
    ~BitlbeeServer() override;
    BitlbeeServer(const BitlbeeServer&) = delete;
    BitlbeeServer& operator=(const BitlbeeServer&) = delete;

    bool isRunning() const override { return process_.isRunning(); }
    std::uint16_t port() const override { return port_; }
    const char* serverName() const override { return ServerName; }
    std::string log() const override;

    /// Makes the built-in account `nick` with `password` from a client of its own and
    /// disconnects. False with the exchange in `transcript` when BitlBee refuses.
    bool registerAccount(const std::string& nick, const std::string& password,
                         std::string* transcript = nullptr);

private:
    bool start();

    ServerFolder folder_{"tavlo-bitlbee"};
    ServerProcess process_;
    std::uint16_t port_ = 0;
};

} // namespace tavlo::test
