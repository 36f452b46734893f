#pragma once

// ircd-hybrid 8.2 for tests against a server that negotiates caps but has no SASL. Its
// Debian package can't be installed beside ngircd's, so scripts/test unpacks it into the
// build tree (test-servers/ircd-hybrid); it runs in a network namespace of its own, where its
// DNS lookup of each client is answered at once, as user nobody (it refuses root).

#include "support/network_namespace.h"
#include "support/server_folder.h"

#include <cstdint>
#include <string>

namespace tavlo::test {

class HybridServer : public TestIrcServer {
public:
    static constexpr const char* ServerName = "irc.hybrid.test";

    /// Where scripts/test unpacks the package.
    static QByteArray unpackedRoot();
    /// Why hybrid can't run here (not unpacked, not root), or empty.
    static std::string missingReason();

    /// Starts the server (check isRunning()); the destructor stops it by its PID.
    HybridServer();
    ~HybridServer() override;
    HybridServer(const HybridServer&) = delete;
    HybridServer& operator=(const HybridServer&) = delete;

    bool isRunning() const override { return process_.isRunning(); }
    /// The port on 127.0.0.1 in the test's own namespace.
    std::uint16_t port() const override { return process_.port(); }
    const char* serverName() const override { return ServerName; }
    std::string log() const override;
    /// DNS questions the server asked so far (answered "no such name").
    int dnsQuestions() const { return process_.dnsQuestions(); }

private:
    ServerFolder folder_{"tavlo-hybrid"};
    NamespacedServerProcess process_;
};

} // namespace tavlo::test
