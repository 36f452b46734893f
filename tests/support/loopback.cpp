#include "loopback.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tavlo::test {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(int timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

int msLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

/// Waits for `events` on `fd` until the deadline; false on time-out.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, msLeft(deadline));
        if (rc > 0) {
            return true;
        }
        if (rc == 0 || errno != EINTR) {
            return false;
        }
    }
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The test server writes with send(MSG_NOSIGNAL) too: a client that went away must fail
// the write, not kill the test binary with SIGPIPE.
int bioWrite(BIO* bio, const char* data, std::size_t length, std::size_t* written)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
        *written = static_cast<std::size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EINTR) {
        BIO_set_retry_write(bio);
    }
    return 0;
}

int bioRead(BIO* bio, char* data, std::size_t length, std::size_t* readBytes)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::recv(fd, data, length, 0);
    *readBytes = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return n > 0 ? 1 : 0;
}

long bioControl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* serverBioMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test-socket");
        BIO_meth_set_write_ex(m, bioWrite);
        BIO_meth_set_read_ex(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

/// Runs one non-blocking SSL step until it succeeds; false on failure or time-out.
template <typename Step> bool sslRetry(SSL* ssl, int fd, Clock::time_point deadline, Step step)
{
    for (;;) {
        const int rc = step();
        if (rc > 0) {
            return true;
        }
        const int error = SSL_get_error(ssl, rc);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (error == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            ERR_clear_error();
            return false;
        }
        if (!waitFor(fd, events, deadline)) {
            return false;
        }
    }
}

} // namespace

LoopbackPeer::LoopbackPeer(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

LoopbackPeer::~LoopbackPeer()
{
    close();
}

bool LoopbackPeer::send(QByteArrayView bytes, int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    const char* data = bytes.data();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0 && fd_ >= 0) {
        std::size_t written = 0;
        if (ssl_ != nullptr) {
            if (!sslRetry(ssl_, fd_, deadline,
                          [&] { return SSL_write_ex(ssl_, data, left, &written); })) {
                return false;
            }
        } else {
            const ssize_t n = ::send(fd_, data, left, MSG_NOSIGNAL);
            if (n < 0) {
                if ((errno != EAGAIN && errno != EINTR) || !waitFor(fd_, POLLOUT, deadline)) {
                    return false;
                }
                continue;
            }
            written = static_cast<std::size_t>(n);
        }
        data += written;
        left -= written;
    }
    return left == 0;
}

bool LoopbackPeer::receiveSome(int timeoutMs)
{
    if (fd_ < 0 || ended_) {
        return false;
    }
    const auto deadline = deadlineAfter(timeoutMs);
    char buffer[16384];
    for (;;) {
        if (ssl_ != nullptr) {
            std::size_t got = 0;
            const int rc = SSL_read_ex(ssl_, buffer, sizeof buffer, &got);
            if (rc == 1) {
                inbox_.append(buffer, static_cast<qsizetype>(got));
                return true;
            }
            const int error = SSL_get_error(ssl_, rc);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                    return false;
                }
                continue;
            }
            ERR_clear_error();
            ended_ = true;
            return false;
        }
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            inbox_.append(buffer, static_cast<qsizetype>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            ended_ = true;
            return false;
        }
        if (!waitFor(fd_, POLLIN, deadline)) {
            return false;
        }
    }
}

std::optional<QByteArray> LoopbackPeer::readLine(int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    for (;;) {
        const qsizetype lf = inbox_.indexOf('\n');
        if (lf >= 0) {
            QByteArray line = inbox_.left(lf);
            inbox_.remove(0, lf + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            return line;
        }
        if (!receiveSome(msLeft(deadline))) {
            return std::nullopt;
        }
    }
}

QByteArray LoopbackPeer::readBytes(std::size_t count, int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (static_cast<std::size_t>(inbox_.size()) < count && receiveSome(msLeft(deadline))) {
    }
    const qsizetype take = std::min<qsizetype>(inbox_.size(), static_cast<qsizetype>(count));
    QByteArray result = inbox_.left(take);
    inbox_.remove(0, take);
    return result;
}

bool LoopbackPeer::waitForClose(int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (!ended_ && msLeft(deadline) > 0) {
        receiveSome(msLeft(deadline));
    }
    return ended_;
}

bool LoopbackPeer::requestKeyUpdate()
{
    // The KeyUpdate goes out with the next record written.
    return ssl_ != nullptr && SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED) == 1;
}

void LoopbackPeer::close()
{
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LoopbackServer::LoopbackServer(Family family, int backlog, int receiveBuffer)
    : receiveBuffer_(receiveBuffer)
{
    const int domain = family == Family::IPv4 ? AF_INET : AF_INET6;
    fd_ = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer_ > 0) {
        // Set before listen() so the accepted sockets start with it.
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    }
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == Family::IPv4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        size = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(family == Family::IPv4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

LoopbackServer::~LoopbackServer()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    SSL_CTX_free(tls_);
}

bool LoopbackServer::useTls(const QString& certFile, const QString& keyFile)
{
    SSL_CTX_free(tls_);
    tls_ = SSL_CTX_new(TLS_server_method());
    const QByteArray cert = QFile::encodeName(certFile);
    const QByteArray key = QFile::encodeName(keyFile);
    if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, key.constData(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(tls_);
        tls_ = nullptr;
        return false;
    }
    SSL_CTX_set_mode(tls_, SSL_MODE_ENABLE_PARTIAL_WRITE);
    return true;
}

std::unique_ptr<LoopbackPeer> LoopbackServer::accept(int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    if (fd_ < 0 || !waitFor(fd_, POLLIN, deadline)) {
        return nullptr;
    }
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return nullptr;
    }
    setNonBlocking(client);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (tls_ == nullptr) {
        return std::make_unique<LoopbackPeer>(client, nullptr);
    }
    SSL* ssl = SSL_new(tls_);
    BIO* bio = BIO_new(serverBioMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(client)));
    SSL_set_bio(ssl, bio, bio);
    if (!sslRetry(ssl, client, deadline, [ssl] { return SSL_accept(ssl); })) {
        SSL_free(ssl);
        ::close(client);
        return nullptr;
    }
    return std::make_unique<LoopbackPeer>(client, ssl);
}

std::uint16_t unusedLoopbackPort()
{
    LoopbackServer probe;
    return probe.port();
}

} // namespace tavlo::test

namespace tavlo::test {

void LineRecorder::handleLine(char* line, std::size_t length)
{
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line, static_cast<qsizetype>(length));
    terminated_ = terminated_ && line[length] == '\0';
    changed_.notify_all();
}

std::vector<QByteArray> LineRecorder::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LineRecorder::waitForLines(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return lines_.size() >= count; });
}

bool LineRecorder::allTerminated() const
{
    std::lock_guard lock(mutex_);
    return terminated_;
}

void EventRecorder::deliver(IrcEvent& event)
{
    std::lock_guard lock(mutex_);
    types_.push_back(event.type);
}

std::vector<IrcEventType> EventRecorder::types() const
{
    std::lock_guard lock(mutex_);
    return types_;
}

} // namespace tavlo::test
