/*
 * A blocking IRC client for tests, over plain TCP or TLS on 127.0.0.1. receive() reads bytes,
 * answers PINGs and appends whole lines to `lines_`; waitFor() moves the `consumed_` position
 * through them and reads more until a line matches or time runs out. seen(), seenAll() and
 * transcript() look at the stored lines from the start and never read the socket. capLs() and
 * registerAs() build the usual opening exchange from send() and waitFor(), with capLs() called
 * first if the capabilities matter.
 */
#include "support/line_client.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavlo::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

} // namespace

// Members are destroyed in reverse order, so the session goes before its context. Defining the
// type here keeps OpenSSL's types in this source file.
struct LineClient::Tls {
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
};

LineClient::LineClient() = default;

LineClient::~LineClient()
{
    close();
}

bool LineClient::connectPlain(std::uint16_t port)
{
    // Lets one object connect again. close() keeps the received lines, so the transcript can still
    // be read after a connection ends.
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

bool LineClient::connectTls(std::uint16_t port, const LineClientTls& options)
{
    if (!connectPlain(port)) {
        return false;
    }
    auto tls = std::make_unique<Tls>();
    tls->ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls->ctx) {
        close();
        return false;
    }
    const QByteArray caFile = QFile::encodeName(options.caFile);
    // The server's certificate is verified only when a CA file is given; one that can't be loaded
    // fails the connection.
    if (!caFile.isEmpty()) {
        if (SSL_CTX_load_verify_locations(tls->ctx.get(), caFile.constData(), nullptr) != 1) {
            close();
            return false;
        }
        SSL_CTX_set_verify(tls->ctx.get(), SSL_VERIFY_PEER, nullptr);
    }
    // The certificate goes in before the key because OpenSSL then checks that the two belong
    // together. A combined PEM file can serve as both.
    if (!options.certFile.isEmpty() &&
        (SSL_CTX_use_certificate_chain_file(tls->ctx.get(),
                                            QFile::encodeName(options.certFile).constData()) != 1 ||
         SSL_CTX_use_PrivateKey_file(tls->ctx.get(), QFile::encodeName(options.keyFile).constData(),
                                     SSL_FILETYPE_PEM) != 1)) {
        close();
        return false;
    }
    tls->ssl.reset(SSL_new(tls->ctx.get()));
    if (!tls->ssl || SSL_set_fd(tls->ssl.get(), fd_) != 1) {
        close();
        return false;
    }
    if (!options.serverName.empty()) {
        // The first call sends the name to the server during the handshake, the second makes
        // verification compare it with the certificate. The socket was opened by address, so
        // OpenSSL has no name of its own.
        SSL_set_tlsext_host_name(tls->ssl.get(), options.serverName.c_str());
        SSL_set1_host(tls->ssl.get(), options.serverName.c_str());
    }
    if (SSL_connect(tls->ssl.get()) != 1) {
        // OpenSSL's error queue belongs to the thread, not the connection; entries left in it
        // could confuse a later call on another one.
        ERR_clear_error();
        close();
        return false;
    }
    // Handed over only after the handshake, as a set `tls_` makes reads and writes go through
    // OpenSSL. On the failures above, the local object frees itself.
    tls_ = std::move(tls);
    return true;
}

// Adds the line ending, so `line` must come without one.
bool LineClient::send(std::string_view line)
{
    std::string bytes(line);
    bytes += "\r\n";
    return writeAll(bytes);
}

bool LineClient::writeAll(const std::string& bytes)
{
    if (fd_ < 0) {
        return false;
    }
    if (tls_) {
        // On a blocking socket, with partial writes left off, SSL_write returns once everything is
        // written, so no loop is needed here.
        return SSL_write(tls_->ssl.get(), bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed connection into an error instead of a SIGPIPE that would end the test
        // process.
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

// Lines passed over are consumed as well as the match. With A, B, C stored, waiting for B uses up
// A and B; a later wait for A needs a new A, though seen() still finds the old one.
std::optional<std::string> LineClient::waitFor(const std::string& pattern,
                                               std::chrono::milliseconds timeout)
{
    const QRegularExpression expression(QString::fromStdString(pattern));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        while (consumed_ < lines_.size()) {
            const std::string& line = lines_[consumed_++];
            if (expression.match(QString::fromStdString(line)).hasMatch()) {
                return line;
            }
        }
        // Worked out anew each round, so the timeout covers the whole wait however many reads it
        // takes. Less than a millisecond left rounds down to zero and ends it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !receive(left)) {
            return std::nullopt;
        }
    }
}

// True means only that the connection still works, not that a line came: a timeout or an
// interrupted poll gives true and leaves the deadline to waitFor(). False means no connection, an
// error or the end of the stream.
bool LineClient::receive(std::chrono::milliseconds timeout)
{
    if (fd_ < 0) {
        return false;
    }
    // Bytes OpenSSL already decrypted don't show on the socket.
    if (!tls_ || SSL_pending(tls_->ssl.get()) == 0) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready <= 0) {
            return ready == 0 || errno == EINTR;
        }
    }
    char buffer[4096];
    const long n = tls_ ? SSL_read(tls_->ssl.get(), buffer, sizeof buffer)
                        : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    // A read can end in the middle of a line. After "PING x\r\n:srv 0" the PING is answered and
    // ":srv 0" stays in `partial_` until the rest arrives.
    partial_.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf; (lf = partial_.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string line = partial_.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Answered at once so the server doesn't drop the client during a long wait: "PING :abc"
        // gets "PONG :abc". The line isn't stored, so neither waitFor() nor the transcript shows
        // it.
        if (line.rfind("PING ", 0) == 0) {
            send("PONG " + line.substr(5));
            continue;
        }
        lines_.push_back(std::move(line));
    }
    // `start` is just past the last line feed, or 0 if there was none, so only the unfinished line
    // stays.
    partial_.erase(0, start);
    return true;
}

std::optional<std::string> LineClient::seen(const std::string& pattern) const
{
    const auto lines = seenAll(pattern);
    return lines.empty() ? std::nullopt : std::optional<std::string>(lines.front());
}

// Ignores `consumed_`, so lines that waitFor() has already passed are found again.
std::vector<std::string> LineClient::seenAll(const std::string& pattern) const
{
    const QRegularExpression expression(QString::fromStdString(pattern));
    std::vector<std::string> matching;
    for (const std::string& line : lines_) {
        if (expression.match(QString::fromStdString(line)).hasMatch()) {
            matching.push_back(line);
        }
    }
    return matching;
}

// Holds received lines only; what the client sent is not recorded.
std::string LineClient::transcript() const
{
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void LineClient::close()
{
    // The TLS session goes while its descriptor is still open. Setting `fd_` to -1 below makes a
    // second close() do nothing and later sends fail at once.
    tls_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::optional<std::vector<OfferedCap>> LineClient::capLs()
{
    // Version 302 lets the server add values and split the list over several lines. Asking before
    // NICK and USER holds registration open until registerAs() sends CAP END.
    if (!send("CAP LS 302")) {
        return std::nullopt;
    }
    std::vector<OfferedCap> caps;
    // `:server CAP <nick> LS [*] :caps`: a `*` says more lines follow.
    static const QRegularExpression reply(
        QStringLiteral("^(?:@\\S+ )?(?::\\S+ )?CAP \\S+ LS (\\* )?:?(.*)$"));
    for (;;) {
        const auto line = waitFor(" CAP \\S+ LS ");
        if (!line) {
            return std::nullopt;
        }
        const auto match = reply.match(QString::fromStdString(*line));
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        for (const QString& token : match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "sasl=PLAIN,EXTERNAL" becomes the name "sasl" and the value "PLAIN,EXTERNAL".
            // Without "=" the index is -1, for which left() returns the whole token.
            const qsizetype equals = token.indexOf(QLatin1Char('='));
            caps.push_back({token.left(equals).toStdString(),
                            equals < 0 ? std::string() : token.mid(equals + 1).toStdString()});
        }
        if (match.captured(1).isEmpty()) {
            return caps;
        }
    }
}

// PASS has to come before NICK and USER. Success is the 001 welcome; if the nick is refused none
// arrives, and the result is false after waitFor()'s timeout.
bool LineClient::registerAs(const std::string& nick, const std::string& password)
{
    return (password.empty() || send("PASS " + password)) && send("NICK " + nick) &&
           send("USER " + nick + " 0 * :Tavlo test client") && send("CAP END") &&
           waitFor("^(@\\S+ )?:\\S+ 001 ").has_value();
}

// The pointer leads into the caller's vector, so it is valid only while that vector lives
// unchanged. The name must match exactly, including case.
const OfferedCap* findCap(const std::vector<OfferedCap>& caps, std::string_view name)
{
    for (const OfferedCap& cap : caps) {
        if (cap.name == name) {
            return &cap;
        }
    }
    return nullptr;
}

// Turns the list back into one line for messages, such as "sasl=PLAIN multi-prefix"; an empty
// value leaves out the "=".
std::string describeCaps(const std::vector<OfferedCap>& caps)
{
    std::string text;
    for (const OfferedCap& cap : caps) {
        if (!text.empty()) {
            text += ' ';
        }
        text += cap.name;
        if (!cap.value.empty()) {
            text += '=' + cap.value;
        }
    }
    return text;
}

std::string saslPlainMessage(const std::string& account, const std::string& password)
{
    QByteArray message = QByteArray::fromStdString(account);
    // Appended as a character, because a "\0" string literal would count as empty and add nothing.
    // The account fills both identity fields: "a" with password "b" gives the bytes a, NUL, a,
    // NUL, b, encoded as "YQBhAGI=".
    message += '\0';
    message += QByteArray::fromStdString(account);
    message += '\0';
    message += QByteArray::fromStdString(password);
    return message.toBase64().toStdString();
}

} // namespace tavlo::test
