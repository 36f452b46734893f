#include "irc/connection_worker.h"

#include "platform/codepage.h"
#include "platform/tick.h"
#include "settings/registry_key.h"
#include "settings/traffic_store.h"

#include <QFile>

namespace tavlo {

namespace {

/// Longest wait for the ident thread to bind; a port it cannot bind fails at once.
constexpr std::chrono::milliseconds IdentStartTimeout{2000};

/// A setting as bytes in the server's code page; empty (absent) when the setting is.
QByteArray toServerBytes(const QString& text, std::uint32_t codePage)
{
    return text.isEmpty() ? QByteArray() : codepage::fromWide(text, codePage);
}

} // namespace

ConnectionWorker::ConnectionWorker(IrcSession& session, IrcParser& parser,
                                   ConnectionSettingsSlot& settings, EventSink* identSink)
    : session_(session), parser_(parser), settings_(settings), identSink_(identSink)
{
}

ConnectionWorker::~ConnectionWorker()
{
    if (thread_.joinable()) {
        requestStop();
        join();
    }
}

void ConnectionWorker::start()
{
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { runConnectionWorker(*this); });
    }
}

void ConnectionWorker::requestConnection()
{
    connectEvent.set();
}

void ConnectionWorker::disconnect()
{
    userDisconnected.store(true);
    session_.closeConnection();
}

void ConnectionWorker::requestStop()
{
    stopRequested.store(true);
    session_.closeConnection();
    connectEvent.set();
}

void ConnectionWorker::join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ConnectionWorker::releaseConnectionHandle()
{
    // Nothing to give back on Linux; only the handle is forgotten.
    connectionHandle.store(NoConnectionHandle);
}

void ConnectionWorker::restartIdent(const ConnectionSettings& settings)
{
    // A fresh server each attempt, so changed ident settings take effect now.
    stopIdentServer(identServer);
    if (settings.identEnabled) {
        identServer = startIdentServer(settings.identUserId, settings.identSystem,
                                       settings.identPort, identSink_, identReceiveTimeout);
        identServer->setEventCodePage(settings.codePage, settings.fallbackCodePage);
        // The server asks right after the TCP connect; the thread must be listening by then.
        identServer->waitUntilListening(IdentStartTimeout);
    }
}

void ConnectionWorker::saveTotals()
{
    TrafficCounters& counters = session_.counters();
    const TrafficTotals totals{counters.sentTotal.load(), counters.receivedTotal.load()};
    // One key per thread: this one lives only for the write.
    if (totalsFile.isEmpty()) {
        saveTrafficTotals(totals);
    } else {
        RegistryKey key(totalsFile);
        saveTrafficTotals(key, totals);
    }
}

bool ConnectionWorker::attempt()
{
    const ConnectionSettings settings = settings_.take();
    restartIdent(settings);

    // What is about to be tried; the window words it.
    IrcEvent announcement;
    announcement.type = IrcEventType::StatusText;
    announcement.host = settings.host;
    announcement.params = {settings.host, QString::number(settings.port)};
    announcement.nameRules = NameRules{}; // nothing announced yet on this connection
    session_.deliver(announcement);

    releaseConnectionHandle();
    connectionHandle.store(static_cast<int>(++nextHandle_ & 0x7fffffffu));

    const std::uint32_t codePage = settings.codePage;
    session_.setCodePage(codePage);
    session_.setFallbackCodePage(settings.fallbackCodePage);
    parser_.clearMembers();
    parser_.resetServerSupport();
    registered.store(false);

    ConnectRequest request;
    request.password = toServerBytes(settings.password, codePage);
    request.fullName = toServerBytes(settings.fullName, codePage);
    request.user = toServerBytes(settings.user, codePage);
    request.nick = toServerBytes(settings.nick, codePage);
    request.host = toServerBytes(settings.host, codePage);
    request.port = settings.port;
    request.tls = settings.tls;
    request.sasl = settings.sasl <= static_cast<std::uint32_t>(SaslMechanism::External)
                       ? static_cast<SaslMechanism>(settings.sasl)
                       : SaslMechanism::None;
    request.saslUser = settings.saslUser.toUtf8();
    request.saslPassword = settings.saslPassword.toUtf8();
    request.saslRequired = settings.saslRequired;
    request.saslWithoutTls = settings.saslWithoutTls;
    request.clientCertFile = QFile::encodeName(settings.clientCert);
    request.registrationNickPending = registrationNickPending;

    // Stop and Disconnect set their flag before they close. Reading the close count before
    // the flags means that a close this reading missed finds its flag set here, and one that
    // comes later abandons connect() whichever step it is in.
    request.closeGeneration = session_.closeGeneration();
    const bool abandoned = stopRequested.load() || userDisconnected.load();
    ConnectResult result = abandoned ? ConnectResult::Failed : session_.connect(request);
    if (result == ConnectResult::UpgradeToTls) {
        result = upgradeToTls(request);
    }
    if (result == ConnectResult::Connected) {
        session_.counters().lastReceiveTick.store(tickCount());
        session_.runReceiveLoop();
        if (!request.tls && session_.stsUpgradePort() != 0) {
            // The server asked for TLS once registration was under way or done (a later CAP
            // NEW or list): the plain connection has ended, and this attempt goes on with TLS.
            // The new connection starts afresh, as any attempt does.
            parser_.clearMembers();
            parser_.resetServerSupport();
            registered.store(false);
            result = upgradeToTls(request);
            if (result == ConnectResult::Connected) {
                session_.counters().lastReceiveTick.store(tickCount());
                session_.runReceiveLoop();
            }
        }
    }

    saveTotals();
    if (stopRequested.load()) {
        return false;
    }
    if (const TlsFailure& tls = session_.lastTlsFailure(); !tls.reason.isEmpty()) {
        // Said before the loss, so the window knows not to retry a refused certificate.
        IrcEvent why;
        why.type =
            tls.certificateRefused ? IrcEventType::CertificateRefused : IrcEventType::TlsFailed;
        why.text = QString::fromUtf8(tls.reason);
        why.params = {QString::fromUtf8(tls.subject)};
        session_.deliver(why);
    }
    session_.closeConnection();
    if (!userDisconnected.load()) {
        IrcEvent lost;
        lost.type = IrcEventType::ConnectionLost;
        session_.deliver(lost);
    }
    return true;
}

ConnectResult ConnectionWorker::upgradeToTls(ConnectRequest& request)
{
    // The server wants TLS (sts): the same host on the port it named, with TLS, and no way
    // back to plain text.
    IrcEvent upgrade;
    upgrade.type = IrcEventType::StsUpgrade;
    upgrade.host = QString::fromUtf8(request.host);
    upgrade.params = {upgrade.host, QString::number(session_.stsUpgradePort()),
                      session_.welcomed() ? QStringLiteral("1") : QStringLiteral("0")};
    upgrade.nameRules = NameRules{}; // what the plain connection's server announced is gone
    session_.deliver(upgrade);
    request.tls = true;
    request.port = session_.stsUpgradePort();
    request.closeGeneration = session_.closeGeneration();
    if (stopRequested.load() || userDisconnected.load()) {
        return ConnectResult::Failed;
    }
    const ConnectResult result = session_.connect(request);
    // A TLS server that names a port again is not followed a second time.
    return result == ConnectResult::UpgradeToTls ? ConnectResult::Failed : result;
}

void runConnectionWorker(ConnectionWorker& worker)
{
    worker.connectEvent.wait();
    worker.connectEvent.reset();
    while (!worker.stopRequested.load()) {
        if (!worker.attempt()) {
            break;
        }
        worker.connectEvent.wait();
        worker.connectEvent.reset();
    }
    stopIdentServer(worker.identServer);
    worker.releaseConnectionHandle();
}

} // namespace tavlo
