#pragma once

// A raw IRC client for the tests' side of a conversation: one loopback connection, plain or
// TLS (with a client certificate when asked), that sends lines and waits for the ones it
// expects. It answers PING by itself. Nothing of the Tavlo client is used, so it can play the
// other users and test the servers alone.

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::test {

/// How a TLS connection is made.
struct LineClientTls {
    QString caFile;         ///< the CA the server's certificate must chain to; empty: no check
    std::string serverName; ///< sent as SNI and checked against the certificate; empty: neither
    QString certFile;       ///< with keyFile: the client certificate (PEM)
    QString keyFile;
};

/// One capability of a `CAP LS` reply: `name` or `name=value`.
struct OfferedCap {
    std::string name;
    std::string value;
};

class LineClient {
public:
    LineClient();
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    /// Connects to 127.0.0.1:port; false when that fails.
    bool connectPlain(std::uint16_t port);
    /// Connects to 127.0.0.1:port and completes a TLS handshake; false when either fails.
    bool connectTls(std::uint16_t port, const LineClientTls& tls);
    /// Sends one line; CR LF is added.
    bool send(std::string_view line);
    /// The first line not yet consumed that matches the regular expression `pattern`; lines
    /// before it are consumed too. Nothing when none comes within `timeout` or the peer closes.
    std::optional<std::string>
    waitFor(const std::string& pattern,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// The first line received so far, consumed or not, that matches `pattern`.
    std::optional<std::string> seen(const std::string& pattern) const;
    /// Every line received so far, consumed or not, that matches `pattern`.
    std::vector<std::string> seenAll(const std::string& pattern) const;
    /// Every line received so far, consumed or not, in order (PINGs aside).
    const std::vector<std::string>& lines() const { return lines_; }
    /// Every line received so far (for failure messages).
    std::string transcript() const;
    void close();

    /// Sends `CAP LS 302` and reads the reply, continuation lines included. Nothing when no
    /// complete reply comes.
    std::optional<std::vector<OfferedCap>> capLs();
    /// Sends NICK and USER (PASS first when given), ends capability negotiation and waits for 001.
    bool registerAs(const std::string& nick, const std::string& password = {});

private:
    bool receive(std::chrono::milliseconds timeout);
    bool writeAll(const std::string& bytes);

    struct Tls;
    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
};

/// The cap of `caps` called `name`, if offered.
const OfferedCap* findCap(const std::vector<OfferedCap>& caps, std::string_view name);
/// The caps as one line for the test log: `a b=c d`.
std::string describeCaps(const std::vector<OfferedCap>& caps);
/// base64 of `authcid \0 authcid \0 password`, the SASL PLAIN message.
std::string saslPlainMessage(const std::string& account, const std::string& password);

} // namespace tavlo::test
