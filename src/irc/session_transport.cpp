#include "irc/session_impl.h"

#include "irc/line_splitter.h"
#include "platform/tick.h"
#include "platform/unique_fd.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// The transport half of the session: the socket, the name lookup, TLS and the queued output.

namespace tavlo {

namespace {

/// Bytes handed to one SSL_write; a retry after a would-block repeats exactly this many.
constexpr std::size_t MaxWriteChunk = 16384;
/// Reads per wake-up in queued mode before pending output gets its turn.
constexpr int ReadBudget = 16;

// A socket BIO of our own: OpenSSL's writes with write(), which raises SIGPIPE when the
// peer is gone; send() with MSG_NOSIGNAL reports EPIPE instead.
int bioWrite(BIO* bio, const char* data, std::size_t length, std::size_t* written)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
        *written = static_cast<std::size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        BIO_set_retry_write(bio);
    }
    return 0;
}

int bioRead(BIO* bio, char* data, std::size_t length, std::size_t* readBytes)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::recv(fd, data, length, 0);
    if (n > 0) {
        *readBytes = static_cast<std::size_t>(n);
        return 1;
    }
    *readBytes = 0;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return 0;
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

/// The method table is immutable once made and shared by every connection.
BIO_METHOD* socketBioMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tavlo-socket");
        BIO_meth_set_write_ex(m, bioWrite);
        BIO_meth_set_read_ex(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

bool isIpLiteral(const char* host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // Rounded up: a wait never ends before its deadline.
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

} // namespace

bool IrcSession::Impl::acquire()
{
    std::lock_guard lock(stateMutex);
    if (fd < 0 || closeRequested.load()) {
        return false;
    }
    ++users;
    return true;
}

void IrcSession::Impl::release()
{
    std::lock_guard lock(stateMutex);
    if (--users == 0 && closeRequested.load()) {
        closeResourcesLocked();
    }
}

void IrcSession::Impl::closeResourcesLocked()
{
    if (ssl != nullptr) {
        SSL_free(ssl);
        ssl = nullptr;
    }
    socket.reset();
    fd = -1;
}

void IrcSession::Impl::markClosed()
{
    {
        std::lock_guard lock(stateMutex);
        connected.store(false);
        closeRequested.store(true);
        if (fd >= 0 && !tls.load()) {
            // Fails a direct-mode send another thread may be blocked in.
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    wakeLineWaiters();
}

void IrcSession::Impl::signalWake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void IrcSession::Impl::drainWake()
{
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
}

IrcSession::Impl::Wait IrcSession::Impl::waitFor(int socket, short events,
                                                 std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (closeRequested.load()) {
            return Wait::Aborted;
        }
        const int timeout = remainingMs(deadline);
        if (timeout == 0) {
            return Wait::TimedOut;
        }
        pollfd fds[2] = {{socket, events, 0}, {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeout);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Failed;
        }
        if (fds[1].revents != 0) {
            drainWake(); // closeRequested is checked at the top
        }
        if (fds[0].revents != 0) {
            return closeRequested.load() ? Wait::Aborted : Wait::Ready;
        }
    }
}

bool IrcSession::Impl::resolve(const QByteArray& host, std::uint16_t port, AddressList& addresses)
{
    // An address needs no lookup (and no thread).
    SocketAddress literal;
    if (makeSocketAddress(host.constData(), port, literal)) {
        addresses = {literal};
        return true;
    }
    const std::shared_ptr<NameLookup> lookup = NameLookup::start(resolver, host, port);
    if (!lookup) {
        return false;
    }
    // On a close or time-out the lookup is left to finish by itself; it holds nothing of ours.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs.load());
    if (waitFor(lookup->readyFd(), POLLIN, deadline) != Wait::Ready) {
        return false;
    }
    addresses = lookup->takeAddresses();
    return !addresses.empty();
}

bool IrcSession::Impl::connectSocket(const SocketAddress& address, bool& aborted)
{
    unique_fd made(
        ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!made.valid()) {
        return false;
    }
    const int s = made.get();
    {
        std::lock_guard lock(stateMutex);
        if (closeRequested.load()) {
            aborted = true;
            return false;
        }
        socket = std::move(made);
        fd = s;
        users = 1; // this thread, until connect() is done with it
    }
    bool ok = false;
    if (::connect(s, address.get(), address.length) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs.load());
        const Wait w = waitFor(s, POLLOUT, deadline);
        if (w == Wait::Ready) {
            int error = 0;
            socklen_t size = sizeof error;
            ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        aborted = w == Wait::Aborted;
    }
    if (!ok) {
        std::lock_guard lock(stateMutex);
        users = 0;
        closeResourcesLocked();
    }
    return ok;
}

namespace {

/// Keeps the subject of the certificate the server sent, so that a refusal can name it:
/// a handshake that fails keeps no peer certificate. The verdict stays OpenSSL's.
int noteServerCertificate(int ok, X509_STORE_CTX* store)
{
    auto* s =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* failure = s != nullptr ? static_cast<TlsFailure*>(SSL_get_app_data(s)) : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (failure != nullptr && leaf != nullptr && failure->subject.isEmpty()) {
        char subject[512];
        X509_NAME_oneline(X509_get_subject_name(leaf), subject, sizeof subject);
        failure->subject = subject;
    }
    return ok;
}

} // namespace

void IrcSession::Impl::noteTlsFailure(SSL* s)
{
    // A refused certificate leaves its verify result; anything else (a plain-text answer, no
    // common protocol) leaves an error on the thread's queue.
    const long verify = SSL_get_verify_result(s);
    if (verify != X509_V_OK) {
        tlsFailure.certificateRefused = true;
        tlsFailure.reason = X509_verify_cert_error_string(verify);
    } else if (const unsigned long error = ERR_peek_error(); error != 0) {
        const char* text = ERR_reason_error_string(error);
        tlsFailure.reason = text != nullptr ? QByteArray(text) : QByteArray("TLS error");
    } else {
        tlsFailure.reason = "the server ended the handshake";
    }
}

namespace {

/// A key file that asks for a passphrase is refused rather than prompting on a terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

/// Loads the certificate and its unencrypted key from one PEM file into `context`; on
/// failure says why in `why` (the context is then not to be used).
bool loadClientCertificate(SSL_CTX* context, const QByteArray& file, QByteArray& why)
{
    // OpenSSL names an unreadable file "system lib"; the system's own words say more.
    if (const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC); fd < 0) {
        why = std::strerror(errno);
        return false;
    } else {
        ::close(fd);
    }
    SSL_CTX_set_default_passwd_cb(context, &noPassphrase);
    const bool ok = SSL_CTX_use_certificate_chain_file(context, file.constData()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(context, file.constData(), SSL_FILETYPE_PEM) == 1 &&
                    SSL_CTX_check_private_key(context) == 1;
    if (!ok) {
        const unsigned long error = ERR_peek_last_error();
        const char* text = error != 0 ? ERR_reason_error_string(error) : nullptr;
        why = text != nullptr ? QByteArray(text) : QByteArray("unreadable");
        ERR_clear_error();
    }
    return ok;
}

} // namespace

bool IrcSession::Impl::handshake(const QByteArray& host)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        return false;
    }
    if (!clientCertFile.isEmpty()) {
        QByteArray why;
        if (!loadClientCertificate(context, clientCertFile, why)) {
            // Half a certificate is worse than none: start again without it, and say so.
            SSL_CTX_free(context);
            context = SSL_CTX_new(TLS_client_method());
            if (context == nullptr) {
                return false;
            }
            IrcEvent event;
            event.type = IrcEventType::ClientCertFailed;
            event.params = {QFile::decodeName(clientCertFile), QString::fromUtf8(why)};
            if (EventSink* s = sink.load()) {
                s->deliver(event);
            }
        }
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The system trust store (SSL_CERT_FILE / SSL_CERT_DIR name others), read per attempt.
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &noteServerCertificate);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL* s = SSL_new(context);
    SSL_CTX_free(context); // the SSL object keeps its own reference
    if (s == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(stateMutex);
        ssl = s; // freed with the socket from now on
    }
    SSL_set_app_data(s, &tlsFailure);
    bool named = false;
    if (isIpLiteral(host.constData())) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), host.constData()) == 1;
    } else {
        named = SSL_set1_host(s, host.constData()) == 1 &&
                SSL_set_tlsext_host_name(s, host.constData()) == 1;
    }
    BIO* bio = BIO_new(socketBioMethod());
    if (!named || bio == nullptr) {
        BIO_free(bio);
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(s, bio, bio);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs.load());
    for (;;) {
        const int rc = SSL_connect(s);
        if (rc == 1) {
            if (SSL_get_verify_result(s) == X509_V_OK) {
                tlsFailure = {}; // nothing failed: no subject to name
                return true;
            }
            noteTlsFailure(s);
            return false;
        }
        const int error = SSL_get_error(s, rc);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (error == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            sslBroken = true;
            noteTlsFailure(s);
            ERR_clear_error();
            return false;
        }
        if (waitFor(fd, events, deadline) != Wait::Ready) {
            sslBroken = true;
            return false;
        }
    }
}

int IrcSession::Impl::writePending()
{
    std::lock_guard lock(pendingMutex);
    int total = 0;
    writeWantsWrite = false;
    writeWantsRead = false;
    while (!pendingOutput.isEmpty()) {
        if (inFlight == 0) {
            inFlight = std::min<std::size_t>(static_cast<std::size_t>(pendingOutput.size()),
                                             MaxWriteChunk);
        }
        std::size_t written = 0;
        const int rc = SSL_write_ex(ssl, pendingOutput.constData(), inFlight, &written);
        if (rc == 1) {
            pendingOutput.remove(0, static_cast<qsizetype>(written));
            counters.addSent(static_cast<std::uint32_t>(written));
            total += static_cast<int>(written);
            inFlight = 0;
            continue;
        }
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_WRITE) {
            writeWantsWrite = true;
            return total;
        }
        if (error == SSL_ERROR_WANT_READ) {
            writeWantsRead = true;
            return total;
        }
        sslBroken = true;
        ERR_clear_error();
        return -1;
    }
    return total;
}

bool IrcSession::Impl::readAvailable()
{
    readAgain = false;
    readWantsWrite = false;
    for (int i = 0; i < ReadBudget; ++i) {
        if (closeRequested.load()) {
            return true;
        }
        // What was read ahead while the queue was full comes first.
        if (feedReadAhead()) {
            continue;
        }
        if (aheadEnded) {
            return false;
        }
        std::size_t got = 0;
        const int rc = SSL_read_ex(ssl, splitter.writePosition(), splitter.room(), &got);
        if (rc == 1) {
            noteReceived(got);
            commitReceived(got);
            continue;
        }
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            readWantsWrite = error == SSL_ERROR_WANT_WRITE;
            // The last line's delivery may have read ahead: no sleep while those bytes wait.
            readAgain = !readAhead.empty();
            return true;
        }
        // A close_notify ends the stream cleanly; anything else is a broken connection.
        sslBroken = error != SSL_ERROR_ZERO_RETURN;
        ERR_clear_error();
        return false;
    }
    // Budget spent: more may wait in the socket or decrypted inside SSL; poll without
    // sleeping so both get their turn.
    readAgain = true;
    return true;
}

bool IrcSession::Impl::readUntilCapAnswer(std::chrono::steady_clock::time_point deadline)
{
    if (!acquire()) {
        return false;
    }
    bool ok = true;
    while (ok && !capAnswered) {
        if (closeRequested.load()) {
            ok = false;
            break;
        }
        if (tls.load()) {
            // The CAP LS (and any CAP REQ its answer asked for) waits in the queue.
            if (writePending() < 0) {
                ok = false;
                break;
            }
            std::size_t got = 0;
            const int rc = SSL_read_ex(ssl, splitter.writePosition(), splitter.room(), &got);
            if (rc == 1) {
                noteReceived(got);
                commitReceived(got);
                continue;
            }
            const int error = SSL_get_error(ssl, rc);
            short events = writeWantsWrite ? POLLOUT : 0;
            if (error == SSL_ERROR_WANT_READ) {
                events |= POLLIN;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                events |= POLLOUT;
            } else {
                sslBroken = error != SSL_ERROR_ZERO_RETURN;
                ERR_clear_error();
                ok = false;
                break;
            }
            const Wait w = waitFor(fd, events, deadline);
            if (w == Wait::TimedOut) {
                break;
            }
            ok = w == Wait::Ready;
            continue;
        }
        const Wait w = waitFor(fd, POLLIN, deadline);
        if (w == Wait::TimedOut) {
            break;
        }
        if (w != Wait::Ready) {
            ok = false;
            break;
        }
        const ssize_t n = ::recv(fd, splitter.writePosition(), splitter.room(), MSG_DONTWAIT);
        if (n > 0) {
            noteReceived(static_cast<std::size_t>(n));
            commitReceived(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            ok = false;
        }
    }
    release();
    return ok;
}

bool IrcSession::Impl::sendDirect(const char* bytes, std::size_t length,
                                  std::chrono::steady_clock::time_point deadline)
{
    // A server that stops reading must not hold a sender (the UI thread, in the window) for
    // ever: each line has its deadline, and a close ends the wait at once.
    const WaitWritable wait = [this, deadline](int socket) {
        return waitFor(socket, POLLOUT, deadline) == Wait::Ready;
    };
    std::size_t sent = 0;
    const bool ok = writeAll(fd, bytes, length, wait, &sent);
    if (sent > 0) {
        counters.addSent(static_cast<std::uint32_t>(sent));
    }
    return ok;
}

bool IrcSession::Impl::queueOutput(const char* bytes, std::size_t length)
{
    std::lock_guard lock(pendingMutex);
    // Output piling up behind a server that does not read would grow without end.
    if (length >
        MaxPendingOutput - std::min<std::size_t>(MaxPendingOutput,
                                                 static_cast<std::size_t>(pendingOutput.size()))) {
        return false;
    }
    pendingOutput.append(bytes, static_cast<qsizetype>(length));
    return true;
}

ReceiveLoopEnd IrcSession::Impl::runDirect()
{
    for (;;) {
        // What was read ahead while the queue was full comes before anything read now.
        if (feedReadAhead()) {
            continue;
        }
        if (aheadEnded) {
            return ReceiveLoopEnd::ConnectionEnded;
        }
        const ssize_t n = ::recv(fd, splitter.writePosition(), splitter.room(), 0);
        if (n > 0) {
            noteReceived(static_cast<std::size_t>(n));
            commitReceived(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return ReceiveLoopEnd::ConnectionEnded;
        }
    }
}

ReceiveLoopEnd IrcSession::Impl::runQueued()
{
    for (;;) {
        if (closeRequested.load()) {
            // Asked to close: give what was queued (a QUIT, typically) one chance to leave,
            // and end the TLS stream properly.
            if (!sslBroken && writePending() >= 0) {
                SSL_shutdown(ssl);
            }
            return ReceiveLoopEnd::ConnectionEnded;
        }
        if (writePending() < 0) {
            return ReceiveLoopEnd::ConnectionEnded;
        }
        const short out = (writeWantsWrite || readWantsWrite) ? POLLOUT : 0;
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | out), 0}, {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, readAgain ? 0 : -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReceiveLoopEnd::WaitFailed;
        }
        if (fds[1].revents != 0) {
            drainWake();
        }
        if (closeRequested.load()) {
            continue;
        }
        const short ready = fds[0].revents;
        if (readAgain || (ready & (POLLIN | POLLHUP | POLLERR)) != 0 ||
            (readWantsWrite && (ready & POLLOUT) != 0)) {
            if (!readAvailable()) {
                return ReceiveLoopEnd::ConnectionEnded;
            }
        }
    }
}

} // namespace tavlo
