#pragma once

// ZNC 1.8 on 127.0.0.1 in front of an upstream IRC server, for bouncer tests: one user with
// one network that connects to the upstream at start and keeps a buffer of #t. Run as root,
// it runs as user nobody (as root ZNC waits 30 s before it starts).

#include "support/server_folder.h"
#include "support/server_process.h"

#include <cstdint>
#include <string>

namespace tavlo::test {

class ZncServer : public TestIrcServer {
public:
    static constexpr const char* Binary = "/usr/bin/znc";
    /// The name in the prefix of ZNC's own lines.
    static constexpr const char* ServerName = "irc.znc.in";
    static constexpr const char* User = "zuser";
    static constexpr const char* Network = "v3";

    /// Why ZNC can't run here (not installed), or empty.
    static std::string missingReason();

    /// Starts ZNC with its network pointed at 127.0.0.1:upstreamPort (check isRunning());
    /// the destructor stops it by its PID.
    explicit ZncServer(std::uint16_t upstreamPort);
    ~ZncServer() override;
    ZncServer(const ZncServer&) = delete;
    ZncServer& operator=(const ZncServer&) = delete;

    bool isRunning() const override { return process_.isRunning(); }
    std::uint16_t port() const override { return port_; }
    const char* serverName() const override { return ServerName; }
    std::string log() const override;

    /// The password made for this run.
    const std::string& password() const { return password_; }
    /// What a client sends as PASS to attach to the network: `zuser/v3:password`.
    std::string loginPassword() const;

private:
    bool start(std::uint16_t upstreamPort);

    ServerFolder folder_{"tavlo-znc"};
    ServerProcess process_;
    std::uint16_t port_ = 0;
    std::string password_;
};

} // namespace tavlo::test
