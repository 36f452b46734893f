#include "irc/irc_session.h"

// The line handling half of the session: connect and its registration, whose turn it is to
// send a line, the receive loop's hand-off to the splitter, the own nick. The socket, TLS and
// the queued output are in session_transport.cpp.

#include "irc/command_line.h"
#include "irc/session_impl.h"
#include "platform/tick.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tavlo {

namespace {

/// The registration right after the connect: PASS (only with a non-empty password), then
/// NICK (with *registrationNickPending set first), then USER, whose result it returns.
int sendRegistration(IrcSession& session, const ConnectRequest& request)
{
    if (!request.password.isEmpty()) {
        session.sendCommand("PASS %s", {request.password});
    }
    if (request.registrationNickPending != nullptr) {
        request.registrationNickPending->store(true);
    }
    session.sendCommand("NICK %s", {request.nick});
    return session.sendCommand("USER %s * 0 :%s", {request.user, request.fullName});
}

} // namespace

bool IrcSession::Impl::claimLine(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(lineMutex);
    lineFree.wait_until(lock, deadline, [this] { return !lineBusy || closeRequested.load(); });
    if (lineBusy || closeRequested.load()) {
        return false;
    }
    lineBusy = true;
    return true;
}

void IrcSession::Impl::releaseLine()
{
    {
        std::lock_guard lock(lineMutex);
        lineBusy = false;
    }
    lineFree.notify_one();
}

void IrcSession::Impl::wakeLineWaiters()
{
    // Taking the lock orders this after a waiter's check of closeRequested, so the
    // notification cannot fall between its check and its sleep.
    {
        std::lock_guard lock(lineMutex);
    }
    lineFree.notify_all();
}

IrcSession::IrcSession(TrafficCounters& counters) : d(std::make_unique<Impl>(counters, *this))
{
    d->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    d->wakeFd = d->wake.get();
}

IrcSession::~IrcSession()
{
    closeConnection();
}

void IrcSession::setEventSink(EventSink* sink, std::uint32_t codePage)
{
    d->sink.store(sink);
    d->queue.store(dynamic_cast<EventQueue*>(sink));
    d->codePage.store(codePage);
}

void IrcSession::setCodePage(std::uint32_t codePage)
{
    d->codePage.store(codePage);
}

std::uint32_t IrcSession::codePage() const
{
    return d->codePage.load();
}

void IrcSession::setFallbackCodePage(std::uint32_t codePage)
{
    d->fallbackCodePage.store(codePage);
}

std::uint32_t IrcSession::fallbackCodePage() const
{
    return d->fallbackCodePage.load();
}

EventTextDecoder IrcSession::textDecoder() const
{
    return EventTextDecoder(d->codePage.load(), d->fallbackCodePage.load());
}

void IrcSession::deliver(IrcEvent& event)
{
    EventSink* sink = d->sink.load();
    if (sink == nullptr) {
        return;
    }
    // The receive loop's deliveries read ahead while the queue is full; others just wait.
    EventQueue* queue = d->queue.load(std::memory_order_relaxed);
    if (queue != nullptr &&
        d->loopThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        queue->deliver(event, *d);
    } else {
        sink->deliver(event);
    }
}

void IrcSession::noteName(QByteArrayView bytes)
{
    if (NameSpellings::isAscii(bytes)) {
        return; // the common case: one pass, no decoder made
    }
    d->spellings.note(bytes, textDecoder(), caseMapping());
}

QByteArray IrcSession::nameBytes(QStringView name) const
{
    QByteArray received = d->spellings.receivedBytes(name, caseMapping());
    return !received.isNull() ? received : codepage::fromWide(name, codePage());
}

void IrcSession::setLineHandler(LineHandler* handler)
{
    d->lineHandler = handler; // the splitter hands its lines to the Impl, which passes them on
}

void IrcSession::setCapAnswerTimeout(int milliseconds)
{
    d->capAnswerTimeoutMs.store(std::max(1, milliseconds));
}

void IrcSession::setConnectTimeout(int milliseconds)
{
    d->connectTimeoutMs.store(std::max(1, milliseconds));
}

void IrcSession::setSendTimeout(int milliseconds)
{
    d->sendTimeoutMs.store(std::max(0, milliseconds));
}

void IrcSession::setInteractiveSendTimeout(int milliseconds)
{
    d->interactiveSendTimeoutMs.store(std::max(0, milliseconds));
}

void IrcSession::setReadAheadLimit(std::size_t bytes)
{
    d->readAhead.setLimit(bytes); // read by connect() on the worker; tests set it before
}

void IrcSession::setResolver(NameResolver resolver)
{
    d->resolver = resolver ? std::move(resolver) : NameResolver(systemResolver);
}

ConnectResult IrcSession::connect(const ConnectRequest& request)
{
    constexpr ConnectResult Failed = ConnectResult::Failed;
    d->receiverThread.store(std::this_thread::get_id());
    const std::uint64_t ticket = request.closeGeneration.value_or(d->closeGeneration.load());
    {
        std::lock_guard lock(d->stateMutex);
        // A live connection, or one whose owner has not let go of it yet, is left alone.
        if (d->connected.load() || d->fd >= 0) {
            return Failed;
        }
        // A close since the caller's reading applies to this attempt: from here on every
        // close sets the flag itself (under this lock), so none falls in between.
        d->closeRequested.store(d->closeGeneration.load() != ticket);
        d->tls.store(request.tls);
        d->drainWake();
    }
    if (d->closeRequested.load()) {
        return Failed;
    }
    {
        std::lock_guard lock(d->pendingMutex);
        d->pendingOutput.clear();
        d->inFlight = 0;
    }
    d->splitter.reset();
    d->readAhead.reset();
    d->aheadEnded = false;
    d->streamFed = 0;
    d->fedEndsLine = true;
    d->commitBase = d->commitEnd = nullptr;
    d->commitBaseStream = 0;
    d->writeWantsWrite = d->writeWantsRead = d->readWantsWrite = d->readAgain = false;
    d->sslBroken = false;
    d->tlsFailure = {};
    d->clientCertFile = request.clientCertFile;
    if (request.host.isEmpty()) {
        return Failed;
    }

    AddressList addresses;
    if (!d->resolve(request.host, request.port, addresses)) {
        return Failed;
    }
    // Each address in turn: a host whose first address is down may still be reachable.
    bool connectedSocket = false;
    bool aborted = false;
    for (std::size_t i = 0; i < addresses.size() && !connectedSocket && !aborted; ++i) {
        connectedSocket = d->connectSocket(addresses[i], aborted);
    }
    if (!connectedSocket) {
        return Failed;
    }
    // Lines are small and interactive: no Nagle delay behind an unacknowledged segment.
    const int one = 1;
    ::setsockopt(d->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // From here this thread holds one use of the socket (users == 1).
    bool ok = true;
    if (request.tls) {
        ok = d->handshake(request.host);
    } else {
        // Direct mode: blocking from now on.
        const int flags = ::fcntl(d->fd, F_GETFL);
        ok = flags >= 0 && ::fcntl(d->fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    {
        std::lock_guard lock(d->stateMutex);
        if (ok && !d->closeRequested.load()) {
            d->connected.store(true);
            --d->users;
        } else {
            d->users = 0;
            d->closeRequested.store(true);
            d->closeResourcesLocked();
            return Failed;
        }
    }

    setOwnNick(request.nick);
    {
        std::lock_guard lock(d->nickMutex);
        d->ownUserHost.clear(); // this server has not shown it yet
    }
    d->counters.lastReceiveTick.store(tickCount(), std::memory_order_relaxed);
    d->host = request.host;
    d->port = request.port;
    d->sasl = {};
    d->sasl.mechanism = request.sasl;
    d->sasl.user = request.saslUser;
    d->sasl.password = request.saslPassword;
    d->sasl.required = request.saslRequired;
    d->sasl.withoutTls = request.saslWithoutTls;
    using Step = Impl::SaslLogin::Step;
    d->sasl.step = request.sasl == SaslMechanism::None ? Step::Off : Step::Due;
    d->caps.reset(wantedCaps(request.sasl != SaslMechanism::None));
    d->stsUpgradePort = 0;
    IrcEvent event;
    event.type = IrcEventType::Connected;
    deliver(event);

    // Nothing of the registration goes out before the server had its chance to say that it
    // wants TLS (sts); a server that knows no CAP answers 421, or anything else, or nothing.
    d->awaitingCapAnswer = true;
    d->capAnswered = false;
    bool answered = sendCommand("CAP LS 302", {}) != SendResult::Failed && d->connected.load();
    if (answered) {
        answered = d->readUntilCapAnswer(std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(d->capAnswerTimeoutMs.load()));
    }
    d->awaitingCapAnswer = false;
    if (!answered || !d->connected.load()) {
        closeConnection();
        return Failed;
    }
    if (d->stsUpgradePort != 0 && !request.tls) {
        closeConnection();
        return ConnectResult::UpgradeToTls;
    }
    const int userResult = sendRegistration(*this, request);
    if (userResult == -1 || !d->connected.load()) {
        // Lost while registering (or closed by the user): not a connection.
        closeConnection();
        return Failed;
    }
    return ConnectResult::Connected;
}

const TlsFailure& IrcSession::lastTlsFailure() const
{
    return d->tlsFailure;
}

int IrcSession::sendBytes(const char* bytes, std::size_t length)
{
    if (!d->connected.load()) {
        return SendResult::NotConnected;
    }
    if (d->tls.load()) {
        if (!d->queueOutput(bytes, length)) {
            // Stuck: end the connection; the worker's loop returns and reports the loss.
            d->markClosed();
            d->signalWake();
            return SendResult::Failed;
        }
        d->signalWake();
        return SendResult::Queued;
    }

    // One deadline for the wait for our turn and for the socket: a sender behind the worker's
    // blocked PONG waits no longer than for the socket itself.
    int limitMs = d->sendTimeoutMs.load();
    if (d->receiverThread.load() != std::this_thread::get_id()) {
        limitMs = std::min(limitMs, d->interactiveSendTimeoutMs.load());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool failed = false;
    if (!d->claimLine(deadline)) {
        if (d->closeRequested.load()) {
            return SendResult::NotConnected; // closed meanwhile
        }
        failed = true; // the line is held by a send that is stuck itself
    } else {
        if (d->acquire()) {
            failed = !d->sendDirect(bytes, length, deadline);
            d->release();
        } else {
            d->releaseLine();
            return SendResult::NotConnected; // closed meanwhile
        }
        d->releaseLine();
    }
    if (failed) {
        // Only the send that ends the connection reports it; a send that fails because
        // the connection was already being closed does not report it a second time. The
        // exchange decides between two threads whose sends failed at the same moment.
        if (d->connected.exchange(false)) {
            closeConnection();
            IrcEvent event;
            event.type = IrcEventType::ConnectionLost;
            deliver(event);
        }
        return SendResult::Failed;
    }
    return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

int IrcSession::sendCommand(const char* format, std::initializer_list<QByteArrayView> arguments)
{
    // A buffer of this call's own: the worker's PONG and a UI-thread command never share one.
    char line[FormatBufferSize];
    const std::size_t length = formatCommandLine(line, format, arguments, codePage());
    return sendBytes(line, length);
}

int IrcSession::flushPending()
{
    if (!d->tls.load() || !d->acquire()) {
        return d->connected.load() ? 0 : -1;
    }
    const int sent = d->writePending();
    if (sent < 0) {
        d->markClosed();
    }
    d->release();
    return d->connected.load() ? std::max(sent, 0) : -1;
}

ReceiveLoopEnd IrcSession::runReceiveLoop()
{
    d->receiverThread.store(std::this_thread::get_id());
    if (!d->connected.load() || !d->acquire()) {
        return ReceiveLoopEnd::ConnectionEnded;
    }
    d->loopThread.store(std::this_thread::get_id());
    const ReceiveLoopEnd result = d->tls.load() ? d->runQueued() : d->runDirect();
    d->loopThread.store(std::thread::id());
    d->markClosed();
    d->release();
    return result;
}

void IrcSession::answerPing(QByteArrayView text)
{
    if (!d->answeredAhead(text.data())) {
        sendCommand("PONG %s", {text});
    }
}

void IrcSession::closeConnection()
{
    std::lock_guard lock(d->stateMutex);
    d->closeGeneration.fetch_add(1);
    d->connected.store(false);
    d->closeRequested.store(true);
    if (d->fd >= 0) {
        if (!d->tls.load()) {
            // Wakes a worker blocked in recv() and a sender blocked in send().
            ::shutdown(d->fd, SHUT_RDWR);
        }
        if (d->users == 0) {
            d->closeResourcesLocked();
        }
    }
    // Wakes the queued loop, or a connect or handshake waiting in poll().
    d->signalWake();
    d->wakeLineWaiters();
}

std::uint64_t IrcSession::closeGeneration() const
{
    return d->closeGeneration.load();
}

bool IrcSession::isConnected() const
{
    return d->connected.load();
}

bool IrcSession::isTls() const
{
    return d->tls.load();
}

QByteArray IrcSession::ownNick() const
{
    std::lock_guard lock(d->nickMutex);
    return d->ownNick;
}

void IrcSession::setOwnNick(QByteArrayView nick)
{
    if (nick.isEmpty()) {
        return;
    }
    std::lock_guard lock(d->nickMutex);
    d->ownNick = nick.toByteArray();
}

QString IrcSession::channelTypes() const
{
    std::lock_guard lock(d->nickMutex);
    return d->channelTypes;
}

void IrcSession::setChannelTypes(QStringView types)
{
    std::lock_guard lock(d->nickMutex);
    d->channelTypes = types.toString();
}

QByteArray IrcSession::ownUserHost() const
{
    std::lock_guard lock(d->nickMutex);
    return d->ownUserHost;
}

void IrcSession::setOwnUserHost(QByteArrayView user, QByteArrayView host)
{
    if (user.isEmpty() || host.isEmpty()) {
        return;
    }
    std::lock_guard lock(d->nickMutex);
    d->ownUserHost = user.toByteArray() + '@' + host.toByteArray();
}

TrafficCounters& IrcSession::counters()
{
    return d->counters;
}

} // namespace tavlo
