#include "irc/session_impl.h"

// The session's side of capability negotiation: the first answer to the CAP LS that opens
// the registration, the CAP replies' lines, and what was granted on this connection.

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace tavlo {

namespace {

std::string_view mechanismName(SaslMechanism mechanism)
{
    return mechanism == SaslMechanism::External ? "EXTERNAL" : "PLAIN";
}

/// Whether a comma-separated list (an "sasl" cap's value) names `word`.
bool listNames(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == word) {
            return true;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

/// Overwrites the bytes before letting them go, so the password lingers nowhere.
void wipe(QByteArray& secret)
{
    secret.fill('\0');
    secret.clear();
}

} // namespace

/// Ends the login: the outcome's event, then CAP END, or with a required login that failed
/// the end of the connection.
void IrcSession::Impl::endLogin(IrcSession& session, IrcEvent& outcome)
{
    IrcSession::Impl& d = *this;
    d.sasl.step = SaslLogin::Step::Over;
    wipe(d.sasl.password);
    const bool failed = outcome.type == IrcEventType::LoginFailed;
    session.deliver(outcome);
    if (failed && d.sasl.required) {
        session.closeConnection(); // the worker reports the end; the window does not retry
        return;
    }
    if (d.caps.listDone()) { // a server that negotiated nothing waits for no CAP END
        session.sendCommand("CAP END", {});
    }
}

void IrcSession::Impl::failLogin(IrcSession& session, LoginFailure why, std::string_view serverText)
{
    IrcSession::Impl& d = *this;
    IrcEvent event;
    event.type = IrcEventType::LoginFailed;
    event.text = QString::fromUtf8(serverText.data(), static_cast<qsizetype>(serverText.size()));
    const std::string_view mechanism = mechanismName(d.sasl.mechanism);
    event.params = {QString::number(static_cast<int>(why)),
                    QString::fromLatin1(mechanism.data(), static_cast<qsizetype>(mechanism.size())),
                    d.sasl.required ? QStringLiteral("1") : QStringLiteral("0")};
    endLogin(session, event);
}

void IrcSession::Impl::beginLogin(IrcSession& session)
{
    IrcSession::Impl& d = *this;
    const std::string_view mechanism = mechanismName(d.sasl.mechanism);
    const std::string_view offered = d.caps.value("sasl");
    if (!d.caps.isEnabled("sasl")) {
        failLogin(session, LoginFailure::NoSasl);
    } else if (!offered.empty() && !listNames(offered, mechanism)) {
        failLogin(session, LoginFailure::NoMechanism);
    } else if (d.sasl.mechanism == SaslMechanism::Plain && !d.tls.load() && !d.sasl.withoutTls) {
        failLogin(session, LoginFailure::PlainWithoutTls);
    } else {
        d.sasl.step = SaslLogin::Step::Asked;
        session.sendCommand("AUTHENTICATE %s", {QByteArrayView(mechanism)});
    }
}

void IrcSession::Impl::handleLine(char* line, std::size_t length)
{
    // Read before the parser cuts the line in place, and like the parser, up to a NUL: a
    // list's last line must not pass for a continuation and hold the registration back.
    if (awaitingCapAnswer && !capAnswered &&
        !isCapListContinuation(std::string_view(line, ::strnlen(line, length)))) {
        capAnswered = true;
    }
    if (lineHandler != nullptr) {
        lineHandler->handleLine(line, length);
    }
}

void IrcSession::takeCapReply(std::span<const std::string_view> params)
{
    if (params.empty()) {
        return;
    }
    const bool listedBefore = d->caps.listDone();
    std::vector<std::string> lines = d->caps.take(params);
    if (!listedBefore && d->caps.listDone() && d->awaitingCapAnswer) {
        // The whole list is in before anything was registered: a plain connection to a server
        // that wants TLS asks for nothing more here, it goes to the TLS port instead. A list
        // that comes after the wait is too late for that and is negotiated as it is.
        const StsValue sts = parseStsValue(d->caps.value("sts"));
        if (!d->tls.load() && d->caps.isOffered("sts") && sts.port) {
            d->stsUpgradePort = *sts.port;
            return;
        }
        // Over TLS a duration is a policy for this host name (an address names no host:
        // servers give it no duration, and none is kept for it).
        SocketAddress literal;
        if (d->tls.load() && d->caps.isOffered("sts") && sts.durationSec &&
            !makeSocketAddress(d->host.constData(), d->port, literal)) {
            IrcEvent policy;
            policy.type = IrcEventType::StsPolicy;
            policy.host = QString::fromUtf8(d->host);
            policy.params = {policy.host, QString::number(d->port),
                             QString::number(*sts.durationSec)};
            deliver(policy);
        }
    }
    for (const std::string& line : lines) {
        if (line == "CAP END" && d->sasl.step == Impl::SaslLogin::Step::Due) {
            d->beginLogin(*this); // CAP END follows the login
            continue;
        }
        sendCommand("%s", {QByteArrayView(line)});
    }
}

void IrcSession::takeAuthenticate(std::string_view param)
{
    if (d->sasl.step != Impl::SaslLogin::Step::Asked || param != "+") {
        return;
    }
    QByteArray payload;
    if (d->sasl.mechanism == SaslMechanism::Plain) {
        QByteArray plain = d->sasl.user + '\0' + d->sasl.user + '\0' + d->sasl.password;
        payload = plain.toBase64();
        wipe(plain);
    }
    std::vector<std::string> lines =
        authenticateLines(std::string_view(payload.constData(), payload.size()));
    wipe(payload);
    d->sasl.step = Impl::SaslLogin::Step::Sent;
    for (std::string& line : lines) {
        sendCommand("%s", {QByteArrayView(line)});
        std::fill(line.begin(), line.end(), '\0');
    }
}

void IrcSession::takeSaslReply(std::string_view numeric, std::span<const std::string_view> params)
{
    if (numeric == "900") {
        // "<mask> <account> :You are now logged in": noted, but only 903 is success.
        if (params.size() >= 3) {
            d->sasl.account =
                QByteArray(params[1].data(), static_cast<qsizetype>(params[1].size()));
        }
        return;
    }
    if (d->sasl.step != Impl::SaslLogin::Step::Asked &&
        d->sasl.step != Impl::SaslLogin::Step::Sent) {
        return; // one outcome per login; a 908 before its 904 was it already
    }
    if (numeric == "903") {
        IrcEvent event;
        event.type = IrcEventType::LoggedIn;
        event.text = QString::fromUtf8(d->sasl.account.isEmpty() ? d->sasl.user : d->sasl.account);
        d->endLogin(*this, event);
        return;
    }
    d->failLogin(*this, LoginFailure::Server, params.empty() ? std::string_view() : params.back());
}

void IrcSession::takeCapUnknown()
{
    if (d->sasl.step == Impl::SaslLogin::Step::Due) {
        d->failLogin(*this, LoginFailure::NoSasl);
    }
}

void IrcSession::takeWelcome()
{
    if (d->sasl.step == Impl::SaslLogin::Step::Due) {
        // Registered without any CAP list: whatever was asked, no login happened.
        d->failLogin(*this, LoginFailure::NoSasl);
    }
}

const std::vector<std::string>& IrcSession::enabledCaps() const
{
    return d->caps.enabled();
}

bool IrcSession::capEnabled(std::string_view cap) const
{
    return d->caps.isEnabled(cap);
}

std::uint16_t IrcSession::stsUpgradePort() const
{
    return d->stsUpgradePort;
}

} // namespace tavlo
