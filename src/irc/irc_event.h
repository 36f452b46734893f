#pragma once

// The record that carries everything the network side learns to the UI thread, and the
// interface it is handed over through.

#include "irc/case_mapping.h"
#include "irc/channel_name.h"
#include "irc/event_fields.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavlo {

/// Event type codes; 19, 33 and 44-49 are unused.
enum class IrcEventType : std::int32_t {
    Join = 0,
    ChannelQuit = 1,
    PrivateMessage = 2,
    Notice = 3,
    Part = 4,
    Mode = 5,
    Kick = 6,
    NickChange = 7,
    Topic = 8,
    TopicReply = 9,
    Ping = 10,
    Pong = 11,
    ConnectionLost = 12,
    MotdStart = 13,
    MotdLine = 14,
    MotdEnd = 15,
    ListItem = 16,
    ListStart = 17,
    ListEnd = 18,
    WhoisUser = 20,
    WhoisServer = 21,
    WhoisOperator = 22,
    WhoisIdle = 23,
    WhoisChannels = 24,
    WhoisEnd = 25,
    WhoisHost = 26,
    Welcome = 27,
    NickCollision = 28,
    NickInUse = 29,
    NickErroneous = 30,
    NamesEnd = 31,
    ServerError = 32,
    Connected = 34,
    StatusText = 35,
    IdentRequest = 36,
    IdentReply = 37,
    NotOnChannel = 38,
    CertificateRefused = 39, ///< TLS: the server's certificate did not verify (text: why)
    TlsFailed = 40,          ///< TLS: the handshake failed otherwise (text: why)
    /// The server takes UTF-8 only, and the connection sends UTF-8 from now on although its
    /// entry names another code page.
    SendingUtf8 = 41,
    /// After the welcome: the caps negotiated on this connection (text: their names, spaced).
    CapsInUse = 42,
    /// A plain connection's server asked for TLS (sts): the worker connects with TLS to the
    /// same host (params: host, port, "1" when the plain connection was registered) at once.
    StsUpgrade = 43,
    /// The SASL login succeeded (903); text: the account.
    LoggedIn = 44,
    /// The SASL login failed; text: the server's own words (for LoginFailure::Server);
    /// params: the LoginFailure as a number, the mechanism, "1" when the entry requires the
    /// login (the connection then ends and is not retried).
    LoginFailed = 45,
    /// The client certificate file could not be used; params: the file, why. The connection
    /// goes on without it.
    ClientCertFailed = 46,
    /// A TLS connection's server gave an sts duration: params host, port, duration in
    /// seconds (0: the policy ends).
    StsPolicy = 47,
    /// "BATCH +id type [params]" or "BATCH -id": a batch begins or ends (params as sent).
    Batch = 50,
    /// away-notify: the source went away (text: ":" and the away text) or came back (none).
    Away = 51,
    /// account-notify: the source logged in to the account in params[0] ("*": logged out).
    AccountChange = 52,
    /// chghost: the source's user and host are now params[0] and params[1].
    HostChange = 53,
    /// setname: the source's real name is now params[0].
    RealNameChange = 54,
    /// INVITE: the source invited params[0] (the user, or another with invite-notify) to
    /// params[1].
    Invite = 55,
    /// FAIL, WARN or NOTE (named by `target`): params are the command, the code, any
    /// context and the description.
    StandardReply = 56,
    /// 330: params[1] is logged in to the account params[2] (a WHOIS reply).
    WhoisAccount = 57,
    /// MONITOR 730 (`target` "+": online) or 731 ("-": offline): params[1] lists the nicks.
    MonitorStatus = 58,
    /// 301: params[1] is away, with the text in params[2].
    AwayReply = 59,
    /// labeled-response's ACK: the server took the line with the tag `label` and has no
    /// answer to it (no echo either).
    LabelAck = 60,
    /// TAGMSG with a typing tag: the source types to `target` (a channel, or the user); the
    /// state is the tag's value.
    Typing = 65,
    /// After the welcome the granted caps changed (CAP ACK of a later NEW, or DEL); text: the
    /// caps in use now, spaced; params: those added, those withdrawn (each spaced, maybe empty).
    CapsChanged = 67,
};

/// Why a SASL login failed, as LoginFailed carries it.
enum class LoginFailure : std::uint8_t {
    Server = 0,          ///< the server refused (904-908, 902), in its own words
    NoSasl = 1,          ///< the server offers no SASL
    NoMechanism = 2,     ///< the server does not offer the entry's mechanism
    PlainWithoutTls = 3, ///< PLAIN refused on a connection without TLS
    Withdrawn = 4,       ///< the server withdrew sasl (CAP DEL) while the login was under way
};

/// The type's name as the code spells it ("Welcome"); "Unknown" for a number outside the table.
const char* eventTypeName(IrcEventType type);

/// The text fields of an event, as bits of IrcEvent::fellBack.
enum class EventField : std::uint8_t {
    Nick = 1,
    User = 2,
    Host = 4,
    Target = 8,
    Text = 16,
    Params = 32, ///< any parameter but the one shared with `target`
    RawText = 64,
};

/// How the connection's names read: what its 005 replies announced, or the defaults before.
/// The worker runs ahead of the window, so these travel with the event after which they
/// hold, and the window takes them from that event on.
struct NameRules {
    QString channelTypes = DefaultChannelTypes.toString();
    CaseMapping caseMapping = DefaultCaseMapping;
    std::size_t nickLength = 0; ///< NICKLEN; 0 when not announced
    /// MONITOR: how many nicks the server watches (ServerSupport::NoMonitorLimit: any
    /// number); absent when not announced.
    std::optional<std::size_t> monitorLimit;
    friend bool operator==(const NameRules&, const NameRules&) = default;
};

/// One event. It owns everything it carries: nothing in it points into the producer's
/// buffers, so it may outlive the line it came from. The receiver may change it.
struct IrcEvent {
    QString nick;   ///< the source's nick (for ChannelQuit the quitting nick)
    QString user;   ///< the source's user part
    QString host;   ///< the source's host part
    QString target; ///< PRIVMSG / NOTICE: the first parameter; ChannelQuit: the channel
    /// The parameter text as the row's work left it (for PRIVMSG and NOTICE what follows the
    /// target, for most others everything after the command), or a text the producer built.
    QString text;
    IrcEventType type = IrcEventType::StatusText;
    EventParams params;    ///< the line's parameters, middles and trailing
    bool trailing = false; ///< the last of `params` came after " :"
    EventTags tags;        ///< the line's tags, in line order
    /// The source's nick as it came, in the server's code page, when it is not ASCII only
    /// (else null: the text is the bytes). Read it through sourceNickBytes().
    QByteArray nickBytes;
    /// The text of an event without a source line that the handler shows as it is: the status
    /// text of a line no row claimed, an ident query or reply. Absent for the others (the
    /// worker's StatusText before a connection attempt carries the server in `host` and
    /// `params` {host, port} instead, and the window words it).
    std::optional<QString> rawText;
    /// A StatusText of a numeric reply no row claims: its number ("333"), with `params` set
    /// to the reply's parameters, so the window may word it; "353" for a names reply, with
    /// the channel in `target` and the names in `text`. Empty otherwise.
    QString command;
    /// NickChange: the channels the nick is in once renamed, in table order, as the worker's
    /// table had them at this line (the table itself runs ahead of the window).
    QStringList channels;
    /// Set on the event from which the connection's names read differently (a 005 reply,
    /// the announcement of a new attempt).
    std::optional<NameRules> nameRules;
    /// EventField bits of the fields that were not UTF-8 and were read with the fallback
    /// code page: shown as read, but a guess.
    std::uint8_t fellBack = 0;

    /// The source's nick as it came (null without a source): an answer to it must reach a
    /// nick the code page cannot round-trip.
    QByteArray sourceNickBytes() const
    {
        if (!nickBytes.isNull() || nick.isNull()) {
            return nickBytes;
        }
        for (const QChar c : nick) {
            if (c.unicode() >= 0x80) {
                return {}; // a nick set without its bytes
            }
        }
        return nick.toLatin1();
    }

    /// True when `field` was read with the fallback code page.
    bool fellBackIn(EventField field) const
    {
        return (fellBack & static_cast<std::uint8_t>(field)) != 0;
    }
};

/// Where producers hand events. Owned by the receiving side.
///
/// Contract: deliver() takes the event; it may move the content out (the producer finds
/// it empty) and return before the receiver has handled it. Events reach the receiver in
/// the order they were delivered, none is dropped while the sink is open, and a delivery
/// may wait for room but never for a handler. When no receiver exists, it does nothing.
/// Once the sink is closed, a waiting delivery and every later one return at once. Safe to
/// call from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void deliver(IrcEvent& event) = 0;
};

} // namespace tavlo
