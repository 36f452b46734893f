#pragma once

// inspircd with its IRCv3 modules and Atheme services linked to it, for tests of capability
// negotiation and SASL: a plain and a TLS client port on 127.0.0.1 (the TLS certificate from
// a CA made for the run), SASL PLAIN and EXTERNAL through SaslServ, NickServ accounts.

#include "support/line_client.h"
#include "support/server_folder.h"
#include "support/server_process.h"
#include "support/tls_certs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavlo::test {

class InspircdServicesServer : public TestIrcServer {
public:
    static constexpr const char* ServerName = "irc.v3.test";
    static constexpr const char* IrcdBinary = "/usr/sbin/inspircd";
    static constexpr const char* ServicesBinary = "/usr/bin/atheme-services";

    /// Why the servers can't run here (a binary missing), or empty.
    static std::string missingReason();

    /// Starts inspircd and the services and waits until they are linked (check isRunning());
    /// the destructor stops both by their PIDs.
    InspircdServicesServer();
    ~InspircdServicesServer() override;
    InspircdServicesServer(const InspircdServicesServer&) = delete;
    InspircdServicesServer& operator=(const InspircdServicesServer&) = delete;

    /// True when both run and `sasl` is offered, so the link is up.
    bool isRunning() const override { return linked_; }
    std::uint16_t port() const override { return port_; }
    std::uint16_t tlsPort() const { return tlsPort_; }
    const char* serverName() const override { return ServerName; }
    /// Both servers' logs.
    std::string log() const override;

    /// What a client needs to trust the TLS port (the run's CA and the server's name).
    LineClientTls tlsClientOptions() const;
    /// Issues a client certificate for `name` from the run's CA (certificate and key files).
    CertificateFiles issueClientCertificate(const QString& name);

    /// Writes the certificate and its key of `files` into one PEM file beside them, the form
    /// a client takes as its certificate file; its path, or empty on failure.
    static QString writeCertificateWithKey(const CertificateFiles& files);

    /// Registers the NickServ account `account` (also the nick) with `password` from a
    /// client of its own; with `certificate`, connects over TLS presenting it and adds its
    /// fingerprint to the account (CERT ADD), for SASL EXTERNAL. Disconnects after. False
    /// with the exchange in `transcript` when a step is refused.
    bool registerAccount(const std::string& account, const std::string& password,
                         const CertificateFiles* certificate = nullptr,
                         std::string* transcript = nullptr);

private:
    bool start();
    bool waitForLink();

    ServerFolder folder_{"tavlo-inspircd-v3"};
    std::unique_ptr<TestCertificateAuthority> ca_;
    ServerProcess ircd_;
    ServerProcess services_;
    std::uint16_t port_ = 0;
    std::uint16_t tlsPort_ = 0;
    std::uint16_t linkPort_ = 0;
    bool linked_ = false;
};

} // namespace tavlo::test
