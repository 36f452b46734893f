#pragma once

// The record that carries everything the network side learns to the UI thread, and the
// interface it is handed over through.

#include "irc/irc_message.h"

#include <QString>

#include <cstdint>

namespace tavlo {

/// Event type codes; 19 and 33 are unused and nothing above 38 is produced.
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
};

/// The type's name as the code spells it ("Welcome"); "Unknown" for a number outside the table.
const char* eventTypeName(IrcEventType type);

/// One event. The producer builds it in its own storage and keeps it alive until the
/// delivery returns; the receiver may change the strings but keeps no pointer to
/// `message` or `raw` after it returns.
struct IrcEvent {
    QString nick;
    QString user;
    QString target;
    QString text;
    IrcEventType type = IrcEventType::StatusText;
    const IrcMessage* message =
        nullptr;               ///< origin of the server line, bytes in the server's code page
    const char* raw = nullptr; ///< zero-terminated bytes in the server's code page
};

/// Where producers hand events. Owned by the receiving side.
///
/// Contract: deliver() returns only when the receiver has finished with the record. When no
/// receiver exists, it does nothing. Once the sink is closed, a waiting delivery and every
/// later one return at once. Safe to call from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void deliver(IrcEvent& event) = 0;
};

} // namespace tavlo
