#pragma once

// The record that carries everything the network side learns to the UI thread, and the
// interface it is handed over through.

#include "irc/event_fields.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
    /// same host (params: host, port) at once.
    StsUpgrade = 43,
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
    /// INVITE: the source invited params[0] to params[1].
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
    /// The source's nick as it came, in the server's code page (null without a source): an
    /// answer to it must reach a nick the code page cannot round-trip.
    QByteArray nickBytes;
    /// The text of an event without a source line that the handler shows as it is: the status
    /// text of a line no row claimed, an ident query or reply. Absent for the others (the
    /// worker's StatusText before a connection attempt carries the server in `host` and
    /// `params` {host, port} instead, and the window words it).
    std::optional<QString> rawText;
    /// EventField bits of the fields that were not UTF-8 and were read with the fallback
    /// code page: shown as read, but a guess.
    std::uint8_t fellBack = 0;

    /// True when `field` was read with the fallback code page.
    bool fellBackIn(EventField field) const
    {
        return (fellBack & static_cast<std::uint8_t>(field)) != 0;
    }
};

/// Where producers hand events. Owned by the receiving side.
///
/// Contract: deliver() returns only when the receiver has finished with the event. When no
/// receiver exists, it does nothing. Once the sink is closed, a waiting delivery and every
/// later one return at once. Safe to call from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void deliver(IrcEvent& event) = 0;
};

} // namespace tavlo
