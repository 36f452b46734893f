/*
 * Maps event type codes to fixed English names through one constant table, searched from the top
 * by eventTypeName.
 */
#include "irc/irc_event.h"

namespace tavlo {

namespace {

// The names are string literals, so a pointer taken from a row stays valid for the whole run and
// must not be freed.
struct TypeName {
    IrcEventType type;
    const char* name;
};

// Each row carries its own code because the codes have gaps: ListEnd is 18 and WhoisUser 20,
// LabelAck is 60 and Typing 65. Using the code as an index would return the wrong name after the
// first gap. Row order does not matter as long as no type appears twice. A new enumerator needs a
// row here too; without one the code still compiles and its name reads "Unknown".
constexpr TypeName TypeNames[] = {
    {IrcEventType::Join, "Join"},
    {IrcEventType::ChannelQuit, "ChannelQuit"},
    {IrcEventType::PrivateMessage, "PrivateMessage"},
    {IrcEventType::Notice, "Notice"},
    {IrcEventType::Part, "Part"},
    {IrcEventType::Mode, "Mode"},
    {IrcEventType::Kick, "Kick"},
    {IrcEventType::NickChange, "NickChange"},
    {IrcEventType::Topic, "Topic"},
    {IrcEventType::TopicReply, "TopicReply"},
    {IrcEventType::Ping, "Ping"},
    {IrcEventType::Pong, "Pong"},
    {IrcEventType::ConnectionLost, "ConnectionLost"},
    {IrcEventType::MotdStart, "MotdStart"},
    {IrcEventType::MotdLine, "MotdLine"},
    {IrcEventType::MotdEnd, "MotdEnd"},
    {IrcEventType::ListItem, "ListItem"},
    {IrcEventType::ListStart, "ListStart"},
    {IrcEventType::ListEnd, "ListEnd"},
    {IrcEventType::WhoisUser, "WhoisUser"},
    {IrcEventType::WhoisServer, "WhoisServer"},
    {IrcEventType::WhoisOperator, "WhoisOperator"},
    {IrcEventType::WhoisIdle, "WhoisIdle"},
    {IrcEventType::WhoisChannels, "WhoisChannels"},
    {IrcEventType::WhoisEnd, "WhoisEnd"},
    {IrcEventType::WhoisHost, "WhoisHost"},
    {IrcEventType::Welcome, "Welcome"},
    {IrcEventType::NickCollision, "NickCollision"},
    {IrcEventType::NickInUse, "NickInUse"},
    {IrcEventType::NickErroneous, "NickErroneous"},
    {IrcEventType::NamesEnd, "NamesEnd"},
    {IrcEventType::ServerError, "ServerError"},
    {IrcEventType::Connected, "Connected"},
    {IrcEventType::StatusText, "StatusText"},
    {IrcEventType::IdentRequest, "IdentRequest"},
    {IrcEventType::IdentReply, "IdentReply"},
    {IrcEventType::NotOnChannel, "NotOnChannel"},
    {IrcEventType::CertificateRefused, "CertificateRefused"},
    {IrcEventType::TlsFailed, "TlsFailed"},
    {IrcEventType::SendingUtf8, "SendingUtf8"},
    {IrcEventType::CapsInUse, "CapsInUse"},
    {IrcEventType::StsUpgrade, "StsUpgrade"},
    {IrcEventType::LoggedIn, "LoggedIn"},
    {IrcEventType::LoginFailed, "LoginFailed"},
    {IrcEventType::ClientCertFailed, "ClientCertFailed"},
    {IrcEventType::StsPolicy, "StsPolicy"},
    {IrcEventType::Batch, "Batch"},
    {IrcEventType::Away, "Away"},
    {IrcEventType::AccountChange, "AccountChange"},
    {IrcEventType::HostChange, "HostChange"},
    {IrcEventType::RealNameChange, "RealNameChange"},
    {IrcEventType::Invite, "Invite"},
    {IrcEventType::StandardReply, "StandardReply"},
    {IrcEventType::WhoisAccount, "WhoisAccount"},
    {IrcEventType::MonitorStatus, "MonitorStatus"},
    {IrcEventType::AwayReply, "AwayReply"},
    {IrcEventType::LabelAck, "LabelAck"},
    {IrcEventType::Typing, "Typing"},
    {IrcEventType::CapsChanged, "CapsChanged"},
};

} // namespace

const char* eventTypeName(IrcEventType type)
{
    // A linear search over a few dozen rows, with no allocation and no shared state that changes.
    for (const TypeName& entry : TypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    // Reached for a number cast to the enum that has no row, such as 19 or 33, so callers get a
    // printable string and not null.
    return "Unknown";
}

} // namespace tavlo
