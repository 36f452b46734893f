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
    // One login per connection: a server offering sasl again later is not asked for it.
    d.caps.stopWanting("sasl");
    const bool failed = outcome.type == IrcEventType::LoginFailed;
    session.deliver(outcome);
    if (failed && d.sasl.required) {
        session.closeConnection(); // the worker reports the end; the window does not retry
        return;
    }
    // A server that negotiated nothing waits for no CAP END, and one that had it gets no other.
    if (d.caps.listDone() && d.caps.claimEnd()) {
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
    if (stsUpgradePort != 0) {
        return; // the server asked for TLS: nothing more is read, or answered, in the clear
    }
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

bool IrcSession::Impl::takeSts(IrcSession& session)
{
    const StsValue sts = parseStsValue(caps.value("sts"));
    if (!tls.load()) {
        if (!sts.port) {
            return false;
        }
        stsUpgradePort = *sts.port;
        wipe(sasl.password); // the TLS connection logs in afresh, from the request
        if (!awaitingCapAnswer) {
            // Registration went out already: this connection ends now (with a QUIT where the
            // server counts us in, so channels see a quit, not a lost link) and the worker
            // connects with TLS. While connect() waits for the answer, it does that itself.
            if (caps.registered()) {
                session.sendCommand("QUIT", {});
            }
            session.closeConnection();
        }
        return true;
    }
    // Over TLS a duration is a policy for this host name (an address names no host: servers
    // give it no duration, and none is kept for it). A TLS connection never follows a port.
    SocketAddress literal;
    if (sts.durationSec && !makeSocketAddress(host.constData(), port, literal)) {
        IrcEvent policy;
        policy.type = IrcEventType::StsPolicy;
        policy.host = QString::fromUtf8(host);
        policy.params = {policy.host, QString::number(port), QString::number(*sts.durationSec)};
        session.deliver(policy);
    }
    return false;
}

namespace {

/// The caps of `from` not in `without`, spaced.
QString capsMissing(const std::vector<std::string>& from, const std::vector<std::string>& without)
{
    QString text;
    for (const std::string& cap : from) {
        if (std::find(without.begin(), without.end(), cap) == without.end()) {
            if (!text.isEmpty()) {
                text += u' ';
            }
            text += QString::fromLatin1(cap.data(), static_cast<qsizetype>(cap.size()));
        }
    }
    return text;
}

} // namespace

void IrcSession::takeCapReply(std::span<const std::string_view> params)
{
    if (params.empty()) {
        return;
    }
    using Step = Impl::SaslLogin::Step;
    const bool listedBefore = d->caps.listDone();
    const bool saslOfferedBefore = d->caps.isOffered("sasl");
    const std::vector<std::string> enabledBefore = d->caps.enabled();
    std::vector<std::string> lines = d->caps.take(params);

    // The server states its sts where it states its offers: the whole LS list (in the wait,
    // or later), or a NEW naming it. A plain connection then goes to TLS and asks nothing more.
    const bool listEnded = !listedBefore && d->caps.listDone();
    const bool stsNamed =
        params[0] == "NEW" && params.size() >= 2 && capListNames(params.back(), "sts");
    if ((listEnded || stsNamed) && d->caps.isOffered("sts") && d->takeSts(*this)) {
        return;
    }

    // A server that withdraws sasl while the login is under way will not finish it: the
    // login has failed, and registration goes on (or ends, when the login is required).
    if (params[0] == "DEL" && saslOfferedBefore && !d->caps.isOffered("sasl") &&
        (d->sasl.step == Step::Asked || d->sasl.step == Step::Sent)) {
        d->failLogin(*this, LoginFailure::Withdrawn);
    }

    for (const std::string& line : lines) {
        if (line == "CAP END") {
            if (d->sasl.step == Step::Due) {
                d->beginLogin(*this); // CAP END follows the login
            } else if (d->caps.claimEnd()) {
                sendCommand("CAP END", {});
            }
            continue;
        }
        sendCommand("%s", {QByteArrayView(line)});
    }

    // Once the window was told what is in use, a change is news to it: rows it leans on
    // (echoed own lines, history) must follow what the server grants now.
    const std::vector<std::string>& enabled = d->caps.enabled();
    if (d->caps.registered() && enabled != enabledBefore) {
        IrcEvent changed;
        changed.type = IrcEventType::CapsChanged;
        changed.text = capsMissing(enabled, {});
        changed.params = {capsMissing(enabled, enabledBefore), capsMissing(enabledBefore, enabled)};
        deliver(changed);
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
    d->caps.markRegistered();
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

bool IrcSession::welcomed() const
{
    return d->caps.registered();
}

} // namespace tavlo
