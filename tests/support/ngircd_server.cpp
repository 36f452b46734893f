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

NgircdServer::NgircdServer(NgircdOptions options) : options_(std::move(options))
{
    QByteArray pattern =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/tavlo-ngircd-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.constData(), 0755) != 0) {
        return;
    }
    folder_ = QFile::decodeName(pattern);
    // A port taken between the probe and the server's bind gets one more try.
    for (int attempt = 0; attempt < StartAttempts && !start(); ++attempt) {
    }
}

NgircdServer::~NgircdServer()
{
    process_.stop();
    if (!folder_.isEmpty()) {
        QDir(folder_).removeRecursively();
    }
}

std::string NgircdServer::log() const
{
    QFile file(folder_ + QStringLiteral("/ngircd.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

bool NgircdServer::start()
{
    const bool tls = !options_.tlsCertFile.isEmpty() && !options_.tlsKeyFile.isEmpty();
    port_ = options_.port != 0 ? options_.port : freeLoopbackPort();
    tlsPort_ = tls ? freeLoopbackPort() : 0;
    if (port_ == 0 || (tls && (tlsPort_ == 0 || tlsPort_ == port_))) {
        return false;
    }

    const QString motdPath = folder_ + QStringLiteral("/ngircd.motd");
    const QString confPath = folder_ + QStringLiteral("/ngircd.conf");
    QString conf = QStringLiteral("[Global]\n"
                                  "\tName = %1\n"
                                  "\tInfo = Tavlo test server\n"
                                  "\tAdminInfo1 = Tavlo tests\n"
                                  "\tAdminInfo2 = Loopback only\n"
                                  "\tAdminEMail = tests@tavlo.invalid\n"
                                  "\tListen = 127.0.0.1\n"
                                  "\tPorts = %2\n"
                                  "\tMotdFile = %3\n")
                       .arg(QLatin1String(ServerName), QString::number(port_), motdPath);
    if (!options_.password.isEmpty()) {
        conf += QStringLiteral("\tPassword = %1\n").arg(options_.password);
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
                .arg(options_.pingTimeoutSeconds)
                .arg(options_.pongTimeoutSeconds);
    if (tls) {
        const QString cert = folder_ + QStringLiteral("/cert.pem");
        const QString key = folder_ + QStringLiteral("/key.pem");
        if (!copyReadable(options_.tlsCertFile, cert) || !copyReadable(options_.tlsKeyFile, key)) {
            return false;
        }
        conf += QStringLiteral("[SSL]\n\tCertFile = %1\n\tKeyFile = %2\n\tPorts = %3\n")
                    .arg(cert, key, QString::number(tlsPort_));
    }
    if (!writeReadableFile(motdPath, options_.motd.toUtf8() + '\n') ||
        !writeReadableFile(confPath, conf.toUtf8())) {
        return false;
    }
    const QByteArray logPath = QFile::encodeName(folder_ + QStringLiteral("/ngircd.log"));
    const std::vector<QByteArray> argv = {NgircdBinary, "-n", "-f", QFile::encodeName(confPath)};
    if (tls) {
        return process_.start(argv, logPath, {port_, tlsPort_}, StartTimeout);
    }
    return process_.start(argv, logPath, {port_}, StartTimeout);
}

RawIrcClient::~RawIrcClient()
{
    close();
}

bool RawIrcClient::connectTo(std::uint16_t port)
{
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    const sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
    if (fd_ < 0) {
        return false;
    }
    std::string bytes(line);
    bytes += "\r\n";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
        while (consumed_ < history_.size()) {
            const std::string& line = history_[consumed_++];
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
    if (fd_ < 0) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return ready == 0 || errno == EINTR;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    partial_.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf; (lf = partial_.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string line = partial_.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("PING ", 0) == 0) {
            sendLine("PONG " + line.substr(5));
            continue;
        }
        history_.push_back(std::move(line));
    }
    partial_.erase(0, start);
    return true;
}

void RawIrcClient::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace tavlo::test
