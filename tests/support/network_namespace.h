#pragma once

// A server in a network namespace of its own, for servers that look every client up in DNS
// and wait for the machine's resolver: inside, only `lo` exists and a tiny resolver on
// 127.0.0.1:53 answers every question "no such name" at once. The test reaches the server
// through a forwarder on 127.0.0.1 in its own namespace. Needs root (namespaces, mounts).

#include "support/server_process.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace tavlo::test {

/// What the server's namespace looks like besides its network.
struct NamespaceSetup {
    /// A folder laid under /usr/lib (read-only overlay): libraries or modules a package
    /// unpacked into the build tree expects at their installed place. Empty: none.
    QByteArray extraUsrLib;
    /// A file shown as /etc/resolv.conf inside (it should name 127.0.0.1).
    QByteArray resolvConf;
};

class NamespacedServerProcess {
public:
    NamespacedServerProcess();
    /// Stops the server and the forwarder.
    ~NamespacedServerProcess();
    NamespacedServerProcess(const NamespacedServerProcess&) = delete;
    NamespacedServerProcess& operator=(const NamespacedServerProcess&) = delete;

    /// Why this can't run here (not root, a tool missing), or empty.
    static std::string missingReason();

    /// Starts `argv` in new network and mount namespaces set up as `setup` says, with both
    /// outputs appended to `logPath`, and waits until it accepts on `innerPort` inside.
    /// False when it could not start or did not accept within `timeout`.
    bool start(const std::vector<QByteArray>& argv, const QByteArray& logPath,
               const NamespaceSetup& setup, std::uint16_t innerPort,
               std::chrono::milliseconds timeout);
    void stop();
    bool isRunning() const { return process_.isRunning() && ready_; }
    /// The forwarder's port on 127.0.0.1 in the test's namespace.
    std::uint16_t port() const { return port_; }
    /// DNS questions answered so far.
    int dnsQuestions() const { return dnsQuestions_; }

private:
    void run(int namespaceFd, std::uint16_t innerPort, std::chrono::milliseconds timeout);
    void relay(int dnsFd, std::uint16_t innerPort);

    ServerProcess process_;
    std::thread bridge_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> dnsQuestions_{0};
};

/// The answer to the DNS question `query` (`length` bytes): the same id and question with
/// NXDOMAIN, or FORMERR when the question can't be read. Empty when it isn't a query.
std::vector<unsigned char> noSuchNameAnswer(const unsigned char* query, std::size_t length);

} // namespace tavlo::test
