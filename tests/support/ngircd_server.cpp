/*
 * Runs a real ngircd for one test. The constructor makes a temporary folder and repeats start()
 * until it succeeds or the attempts run out; the destructor ends the process before deleting the
 * folder. Each attempt picks ports, writes the configuration and the files it names, then hands
 * the command line to ServerProcess, which waits for the ports to accept. An attempt leaves
 * m_options unchanged and overwrites what the last one wrote, so it can be repeated.
 */
#include "support/ngircd_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;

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

// The copy gets mode 0644 whatever the source had, so a private key readable only by its owner
// becomes readable to the server.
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
    // Port 0 lets the kernel choose at bind, and getsockname reads the choice back. Closing the
    // socket frees the port again, so nothing reserves it for the caller. If either call fails,
    // the result stays 0.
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
    // mkdtemp writes the real name over the X's in `pattern`, and creates the folder with mode
    // 0700, which user nobody could not enter without the chmod. On failure m_folder stays empty,
    // no server is started and isRunning() is false.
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
    // The process goes first because it still uses files in the folder. The check for an empty
    // name matters: QDir takes an empty path as the current directory, which would then be
    // deleted.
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
    // A certificate without its key, or the reverse, gives a server with the plain port only.
    const bool tls = !m_options.tlsCertFile.isEmpty() && !m_options.tlsKeyFile.isEmpty();
    // A fixed port is tried again on each attempt, while a free one is probed anew.
    m_port = m_options.port != 0 ? m_options.port : freeLoopbackPort();
    m_tlsPort = tls ? freeLoopbackPort() : 0;
    // Each probe closes its socket before the next, so both may yield the same number, and one
    // server can't listen twice on it. The constructor's loop then tries again.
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
    // This has to come before [Limits] is appended, since a setting belongs to the section above
    // it.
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
    // With -n ngircd stays in the foreground, so the PID that ServerProcess holds is the server's
    // own and not that of a parent that has already exited.
    const std::vector<QByteArray> argv = {NgircdBinary, "-n", "-f", QFile::encodeName(confPath)};
    // The TLS port is awaited only when there is one: m_tlsPort is 0 otherwise, and waiting for
    // that would run into the timeout.
    if (tls) {
        return m_process.start(argv, logPath, {m_port, m_tlsPort}, StartTimeout);
    }
    return m_process.start(argv, logPath, {m_port}, StartTimeout);
}

} // namespace tavlo::test
