#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tavlo {

namespace {

constexpr int ReplyTimeoutMs = 1000;
/// Clients waited for at once; more are turned away until one is done.
constexpr int MaxPendingClients = 4;
constexpr char RaiseRequest[] = "raise\n";
/// Names tried (the folder's own, then -2, -3, ...) before running unguarded.
constexpr int MaxInstanceNames = 8;
constexpr unsigned NoHolder = ~0u;

/// "uid N", or "someone unknown" when the holder could not be asked.
QByteArray holderText(unsigned uid)
{
    return uid == NoHolder ? QByteArray("someone unknown") : "uid " + QByteArray::number(uid);
}

/// The abstract socket address of `name` (a leading NUL, no file).
socklen_t makeAddress(const QString& name, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const QByteArray bytes =
        name.toUtf8().left(static_cast<qsizetype>(sizeof address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + bytes.size());
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

QString SingleInstance::serverName(const QString& settingsFolder)
{
    const QByteArray folder = QDir(settingsFolder).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tavlo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(32)));
}

SingleInstance::NameOutcome SingleInstance::tryName(const QString& name, unsigned* holder)
{
    sockaddr_un address;
    const socklen_t length = makeAddress(name, address);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        return NameOutcome::Unguarded;
    }
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::listen(m_fd, 4) == 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
        return NameOutcome::Listening;
    }
    ::close(m_fd);
    m_fd = -1;

    // Taken. The name is predictable, so whoever holds it must be this user: only then is it
    // another instance of this folder, to be asked to come forward.
    *holder = NoHolder;
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0) {
        return NameOutcome::Unguarded;
    }
    NameOutcome outcome = NameOutcome::Foreign;
    ucred peer{};
    socklen_t size = sizeof peer;
    // A listening socket takes the connection at once or not at all (a full queue, or a
    // name bound by someone who does not listen): neither is an instance of ours.
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
        *holder = peer.uid;
        if (peer.uid == ::getuid()) {
            [[maybe_unused]] const ssize_t n =
                ::send(client, RaiseRequest, sizeof RaiseRequest - 1, MSG_NOSIGNAL);
            // Wait for the other side to read it and close, so the request is not lost.
            pollfd p{client, POLLIN, 0};
            ::poll(&p, 1, ReplyTimeoutMs);
            outcome = NameOutcome::OurInstance;
        }
    }
    ::close(client);
    return outcome;
}

bool SingleInstance::claim(const QString& settingsFolder)
{
    const QString base = serverName(settingsFolder);
    unsigned holder = NoHolder;
    for (int n = 1; n <= MaxInstanceNames; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        unsigned heldBy = NoHolder;
        switch (tryName(name, &heldBy)) {
        case NameOutcome::Listening:
            if (n > 1) {
                std::fprintf(stderr,
                             "tavlo: the instance name %s is held by %s; running as %s instead\n",
                             base.toUtf8().constData(), holderText(holder).constData(),
                             name.toUtf8().constData());
            }
            m_name = name;
            return true;
        case NameOutcome::OurInstance:
            return false;
        case NameOutcome::Foreign:
            if (n == 1) {
                holder = heldBy;
            }
            continue;
        case NameOutcome::Unguarded:
            return true; // no sockets: run unguarded rather than not at all
        }
    }
    std::fprintf(stderr,
                 "tavlo: the instance name %s and the %d after it are held by others (first by "
                 "%s); running without the single-instance check\n",
                 base.toUtf8().constData(), MaxInstanceNames - 1, holderText(holder).constData());
    return true;
}

void SingleInstance::acceptClients()
{
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            return;
        }
        // The abstract namespace has no file permissions: anyone on the machine can connect.
        // Only this user may raise the window, and nobody may hold the window up: the request
        // is awaited without blocking, for a few clients at a time.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::getuid() || m_pending >= MaxPendingClients) {
            ::close(client);
            continue;
        }
        ++m_pending;
        auto* notifier = new QSocketNotifier(client, QSocketNotifier::Read, this);
        auto* timer = new QTimer(notifier);
        timer->setSingleShot(true);
        // Whichever comes first, the request or the time limit, ends the client once.
        const auto finish = [this, notifier, timer, client] {
            if (!notifier->isEnabled()) {
                return;
            }
            notifier->setEnabled(false);
            timer->stop();
            notifier->deleteLater();
            ::close(client);
            --m_pending;
        };
        connect(notifier, &QSocketNotifier::activated, this, [this, client, finish] {
            readClient(client);
            finish();
        });
        connect(timer, &QTimer::timeout, this, finish);
        timer->start(ReplyTimeoutMs);
    }
}

void SingleInstance::readClient(int client)
{
    char buffer[16] = {};
    const ssize_t n = ::recv(client, buffer, sizeof buffer - 1, 0);
    if (n > 0 && std::strncmp(buffer, RaiseRequest, sizeof RaiseRequest - 2) == 0) {
        Q_EMIT raiseRequested();
    }
}

} // namespace tavlo
