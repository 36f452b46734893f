/*
 * Implements a loopback test server whose accepted connections behave alike in plain text and over
 * TLS, and two recorders that collect lines and events under a mutex. accept() makes each client
 * socket non-blocking and, once useTls() has succeeded, runs the handshake through a custom BIO
 * before handing out the peer. From there send() and receiveSome() try the operation first and
 * poll only when it would block, against one deadline fixed at the start of the call. The reading
 * methods share an inbox that receiveSome() fills, so bytes left over by one call are there for
 * the next.
 */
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

// Clamped at 0 because poll() takes a negative timeout as an endless wait. Fractions are dropped,
// so 2.7 ms left gives 2.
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
        // A positive result also covers POLLERR and POLLHUP; the caller's next send or recv then
        // reports the actual error.
        if (rc > 0) {
            return true;
        }
        // After a signal the loop polls again with only the time that remains, so signals can't
        // stretch the deadline.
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
    // Without the retry flag SSL_get_error() would not report WANT_WRITE, and sslRetry() would
    // give up on a socket buffer that is merely full.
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
    // End of stream returns 0 with no retry flag, which receiveSome() sees as a final error and
    // turns into m_ended.
    return n > 0 ? 1 : 0;
}

// OpenSSL flushes the BIO during the handshake and takes a result of 0 as failure, so flush must
// report success although nothing is buffered here.
long bioControl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    // OpenSSL refuses to read or write through a BIO not marked as initialised. No destroy
    // callback is set, so freeing the BIO leaves the socket open for its owner to close.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* serverBioMethod()
{
    // Built on first use, shared by all connections and kept until the process ends.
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
            // The error queue belongs to the thread, and entries left in it would make
            // SSL_get_error() misjudge a later call.
            ERR_clear_error();
            return false;
        }
        if (!waitFor(fd, events, deadline)) {
            return false;
        }
    }
}

} // namespace

// Takes over both arguments: close() frees `ssl` and closes `fd`. A null `ssl` means plain text.
LoopbackPeer::LoopbackPeer(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

LoopbackPeer::~LoopbackPeer()
{
    close();
}

bool LoopbackPeer::send(QByteArrayView bytes, int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    const char* data = bytes.data();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0 && m_fd >= 0) {
        std::size_t written = 0;
        if (m_ssl != nullptr) {
            // After a would-block the step repeats with the same `data` and `left`, as OpenSSL
            // expects of a repeated write. Partial writes are enabled in useTls(), so one success
            // may cover only part of the bytes and the outer loop sends the rest.
            if (!sslRetry(m_ssl, m_fd, deadline,
                          [&] { return SSL_write_ex(m_ssl, data, left, &written); })) {
                return false;
            }
        } else {
            const ssize_t n = ::send(m_fd, data, left, MSG_NOSIGNAL);
            if (n < 0) {
                if ((errno != EAGAIN && errno != EINTR) || !waitFor(m_fd, POLLOUT, deadline)) {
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
    if (m_fd < 0 || m_ended) {
        return false;
    }
    const auto deadline = deadlineAfter(timeoutMs);
    char buffer[16384];
    for (;;) {
        if (m_ssl != nullptr) {
            std::size_t got = 0;
            // Reading comes before polling because OpenSSL may already hold decrypted bytes while
            // the socket itself shows nothing to read.
            const int rc = SSL_read_ex(m_ssl, buffer, sizeof buffer, &got);
            if (rc == 1) {
                m_inbox.append(buffer, static_cast<qsizetype>(got));
                return true;
            }
            const int error = SSL_get_error(m_ssl, rc);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(m_fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                    return false;
                }
                continue;
            }
            // Any other result ends the stream, an orderly close and a broken connection alike. A
            // time-out leaves m_ended unset, so a later call can go on reading.
            ERR_clear_error();
            m_ended = true;
            return false;
        }
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_inbox.append(buffer, static_cast<qsizetype>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_ended = true;
            return false;
        }
        if (!waitFor(m_fd, POLLIN, deadline)) {
            return false;
        }
    }
}

bool LoopbackPeer::answerCapList(QByteArrayView reply)
{
    const std::optional<QByteArray> first = readLine();
    return first == QByteArray("CAP LS 302") && send(reply);
}

std::optional<QByteArray> LoopbackPeer::readLine(int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    for (;;) {
        // With "PING\r\nNI" in the inbox this call returns "PING" and keeps "NI" for the next one.
        // An unfinished line also stays there when the time runs out.
        const qsizetype lf = m_inbox.indexOf('\n');
        if (lf >= 0) {
            QByteArray line = m_inbox.left(lf);
            m_inbox.remove(0, lf + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            return line;
        }
        // Even with 0 ms left receiveSome() takes what has already arrived, since it reads before
        // it waits.
        if (!receiveSome(msLeft(deadline))) {
            return std::nullopt;
        }
    }
}

QByteArray LoopbackPeer::readBytes(std::size_t count, int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (static_cast<std::size_t>(m_inbox.size()) < count && receiveSome(msLeft(deadline))) {
    }
    // When only 4 of 10 bytes came, those 4 are returned; when 15 came, the last 5 stay in the
    // inbox.
    const qsizetype take = std::min<qsizetype>(m_inbox.size(), static_cast<qsizetype>(count));
    QByteArray result = m_inbox.left(take);
    m_inbox.remove(0, take);
    return result;
}

bool LoopbackPeer::waitForClose(int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (!m_ended && msLeft(deadline) > 0) {
        // The result is ignored: data only lands in the inbox, and the loop goes on until the
        // stream ends or the time is up.
        receiveSome(msLeft(deadline));
    }
    return m_ended;
}

bool LoopbackPeer::requestKeyUpdate()
{
    // The KeyUpdate goes out with the next record written.
    return m_ssl != nullptr && SSL_key_update(m_ssl, SSL_KEY_UPDATE_REQUESTED) == 1;
}

void LoopbackPeer::close()
{
    // SSL_free() also frees the BIO but not the socket, which is closed separately below. Both
    // members are reset, so the destructor can run this again after an explicit close().
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

LoopbackServer::LoopbackServer(Family family, int backlog, int receiveBuffer)
    : m_receiveBuffer(receiveBuffer)
{
    const int domain = family == Family::IPv4 ? AF_INET : AF_INET6;
    m_fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (m_receiveBuffer > 0) {
        // Set before listen() so the accepted sockets start with it.
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
    }
    // The port stays 0 from the zeroed storage, so bind() picks a free one; getsockname() then
    // writes it back into `address`, where m_port is read from.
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
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_fd, backlog) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(family == Family::IPv4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

LoopbackServer::~LoopbackServer()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    SSL_CTX_free(m_tls);
}

bool LoopbackServer::useTls(const QString& certFile, const QString& keyFile)
{
    // The old context goes first, so after a failed call the server has none and accept() hands
    // out plain connections.
    SSL_CTX_free(m_tls);
    m_tls = SSL_CTX_new(TLS_server_method());
    const QByteArray cert = QFile::encodeName(certFile);
    const QByteArray key = QFile::encodeName(keyFile);
    if (m_tls == nullptr || SSL_CTX_use_certificate_chain_file(m_tls, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls, key.constData(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(m_tls);
        m_tls = nullptr;
        return false;
    }
    SSL_CTX_set_mode(m_tls, SSL_MODE_ENABLE_PARTIAL_WRITE);
    return true;
}

std::unique_ptr<LoopbackPeer> LoopbackServer::accept(int timeoutMs)
{
    // One deadline covers both the wait for a client and its TLS handshake.
    const auto deadline = deadlineAfter(timeoutMs);
    if (m_fd < 0 || !waitFor(m_fd, POLLIN, deadline)) {
        return nullptr;
    }
    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return nullptr;
    }
    // A blocking socket would hold the peer inside recv or send past its deadline, because it
    // polls only after a would-block.
    setNonBlocking(client);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_tls == nullptr) {
        return std::make_unique<LoopbackPeer>(client, nullptr);
    }
    SSL* ssl = SSL_new(m_tls);
    BIO* bio = BIO_new(serverBioMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(client)));
    // With the same BIO for both directions SSL takes over its single reference, so SSL_free()
    // releases it.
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
    // The port is read before the probe's destructor closes the socket; it is 0 when the probe
    // couldn't listen.
    LoopbackServer probe;
    return probe.port();
}

} // namespace tavlo::test

namespace tavlo::test {

void LineRecorder::handleLine(char* line, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(line, static_cast<qsizetype>(length));
    // Once false it stays false. The byte read lies one past the line, so the caller's buffer must
    // reach that far.
    m_terminated = m_terminated && line[length] == '\0';
    m_changed.notify_all();
}

std::vector<QByteArray> LineRecorder::lines() const
{
    // The caller gets a copy, which it can walk while handleLine() keeps adding.
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LineRecorder::waitForLines(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The condition is checked before the first wait, so lines that came earlier count at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_lines.size() >= count; });
}

bool LineRecorder::allTerminated() const
{
    std::lock_guard lock(m_mutex);
    return m_terminated;
}

void EventRecorder::deliver(IrcEvent& event)
{
    std::lock_guard lock(m_mutex);
    m_types.push_back(event.type);
}

std::vector<IrcEventType> EventRecorder::types() const
{
    std::lock_guard lock(m_mutex);
    return m_types;
}

} // namespace tavlo::test
