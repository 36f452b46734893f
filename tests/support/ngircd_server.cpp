#include "support/ngircd_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* NgircdBinary = "/usr/sbin/ngircd";
constexpr int StartAttempts = 3;
constexpr auto StartTimeout = 20s; // DH parameters for TLS take a second or two

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool copyReadable(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    return writeReadableFile(to, source.readAll());
}

} // namespace

std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

NgircdServer::NgircdServer(NgircdOptions options) : m_options(std::move(options))
{
    QByteArray pattern =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/tavlo-ngircd-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.constData(), 0755) != 0) {
        return;
    }
    m_folder = QFile::decodeName(pattern);
    // A port taken between the probe and the server's bind gets one more try.
    for (int attempt = 0; attempt < StartAttempts && !start(); ++attempt) {
    }
}

NgircdServer::~NgircdServer()
{
    m_process.stop();
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
    }
}

std::string NgircdServer::log() const
{
    QFile file(m_folder + QStringLiteral("/ngircd.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

bool NgircdServer::start()
{
    const bool tls = !m_options.tlsCertFile.isEmpty() && !m_options.tlsKeyFile.isEmpty();
    m_port = m_options.port != 0 ? m_options.port : freeLoopbackPort();
    m_tlsPort = tls ? freeLoopbackPort() : 0;
    if (m_port == 0 || (tls && (m_tlsPort == 0 || m_tlsPort == m_port))) {
        return false;
    }

    const QString motdPath = m_folder + QStringLiteral("/ngircd.motd");
    const QString confPath = m_folder + QStringLiteral("/ngircd.conf");
    QString conf = QStringLiteral("[Global]\n"
                                  "\tName = %1\n"
                                  "\tInfo = Tavlo test server\n"
                                  "\tAdminInfo1 = Tavlo tests\n"
                                  "\tAdminInfo2 = Loopback only\n"
                                  "\tAdminEMail = tests@tavlo.invalid\n"
                                  "\tListen = 127.0.0.1\n"
                                  "\tPorts = %2\n"
                                  "\tMotdFile = %3\n")
                       .arg(QLatin1String(ServerName), QString::number(m_port), motdPath);
    if (!m_options.password.isEmpty()) {
        conf += QStringLiteral("\tPassword = %1\n").arg(m_options.password);
    }
    conf += QStringLiteral("[Limits]\n"
                           "\tMaxPenaltyTime = 0\n"
                           "\tMaxConnectionsIP = 0\n"
                           "\tPingTimeout = %1\n"
                           "\tPongTimeout = %2\n"
                           "[Options]\n"
                           "\tDNS = no\n"
                           "\tIdent = no\n"
                           "\tPAM = no\n")
                .arg(m_options.pingTimeoutSeconds)
                .arg(m_options.pongTimeoutSeconds);
    if (tls) {
        const QString cert = m_folder + QStringLiteral("/cert.pem");
        const QString key = m_folder + QStringLiteral("/key.pem");
        if (!copyReadable(m_options.tlsCertFile, cert) ||
            !copyReadable(m_options.tlsKeyFile, key)) {
            return false;
        }
        conf += QStringLiteral("[SSL]\n\tCertFile = %1\n\tKeyFile = %2\n\tPorts = %3\n")
                    .arg(cert, key, QString::number(m_tlsPort));
    }
    if (!writeReadableFile(motdPath, m_options.motd.toUtf8() + '\n') ||
        !writeReadableFile(confPath, conf.toUtf8())) {
        return false;
    }
    const QByteArray logPath = QFile::encodeName(m_folder + QStringLiteral("/ngircd.log"));
    const std::vector<QByteArray> argv = {NgircdBinary, "-n", "-f", QFile::encodeName(confPath)};
    if (tls) {
        return m_process.start(argv, logPath, {m_port, m_tlsPort}, StartTimeout);
    }
    return m_process.start(argv, logPath, {m_port}, StartTimeout);
}

RawIrcClient::~RawIrcClient()
{
    close();
}

bool RawIrcClient::connectTo(std::uint16_t port)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    const sockaddr_in address = loopback(port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

bool RawIrcClient::registerAs(const std::string& nick, const std::string& password,
                              std::chrono::milliseconds timeout)
{
    if (!password.empty() && !sendLine("PASS " + password)) {
        return false;
    }
    return sendLine("NICK " + nick) && sendLine("USER " + nick + " 0 * :Raw test client") &&
           waitForLine(" 001 ", timeout).has_value();
}

bool RawIrcClient::sendLine(std::string_view line)
{
    if (m_fd < 0) {
        return false;
    }
    std::string bytes(line);
    bytes += "\r\n";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> RawIrcClient::waitForLine(const std::string& pattern,
                                                     std::chrono::milliseconds timeout)
{
    const QRegularExpression expression(QString::fromStdString(pattern));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        while (m_consumed < m_history.size()) {
            const std::string& line = m_history[m_consumed++];
            if (expression.match(QString::fromStdString(line)).hasMatch()) {
                return line;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !receive(left)) {
            return std::nullopt;
        }
    }
}

bool RawIrcClient::receive(std::chrono::milliseconds timeout)
{
    if (m_fd < 0) {
        return false;
    }
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return ready == 0 || errno == EINTR;
    }
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf; (lf = m_partial.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string line = m_partial.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("PING ", 0) == 0) {
            sendLine("PONG " + line.substr(5));
            continue;
        }
        m_history.push_back(std::move(line));
    }
    m_partial.erase(0, start);
    return true;
}

void RawIrcClient::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace tavlo::test
