#pragma once

// What the first-start sheet asks and how the answer becomes settings: a network from a short
// list or a server of the user's own, a nickname, TLS (on, port 6697, unless turned off) and
// the channels to join after connecting. Window-free; UI thread.

#include "catalogue/catalogue_ids.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

class Settings;

/// One network the sheet offers by name.
struct FirstStartNetwork {
    int name;         ///< catalogue number of its name
    const char* host; ///< the host connected to
    int entry;        ///< the server entry it goes into (its built-in entry)
};

/// The networks the sheet lists before "Another server", in order.
inline constexpr std::array<FirstStartNetwork, 2> FirstStartNetworks = {{
    {Msg::NetworkLiberaChat, "irc.libera.chat", 0},
    {Msg::NetworkOftc, "irc.oftc.net", 1},
}};
/// The entry a server of the user's own goes into: the named networks keep theirs.
inline constexpr int CustomServerEntry = 4;
/// Ports with TLS and without.
inline constexpr std::uint16_t TlsPort = 6697;
inline constexpr std::uint16_t PlainPort = 6667;

/// What the user filled in.
struct FirstStartChoice {
    int network = 0;        ///< index into FirstStartNetworks; -1 for a server of one's own
    QString host;           ///< the server of one's own (network -1)
    std::uint32_t port = 0; ///< the server of one's own; 0 takes the TLS or plain port
    QString nick;
    bool tls = true;
    QString channels; ///< as typed: names apart by blanks or commas, "#" optional
};

/// The port for `tls`.
constexpr std::uint16_t portFor(bool tls)
{
    return tls ? TlsPort : PlainPort;
}

/// A nickname the server will take: one word, not starting with a digit or "-", of letters,
/// digits and the specials []\`_^{|}- only.
bool isUsableNick(QStringView nick);
/// A host name or address to connect to: not empty, no blank or control character.
bool isUsableHost(QStringView host);
/// The channels of `typed`, each with a "#" in front unless it starts with "#" or "&";
/// names with characters no channel name may hold (control characters, ":") are left out,
/// and each name once.
QStringList channelsToJoin(QStringView typed);
/// The after-connect lines that join `channels`: one "/join" line per channel, CR LF apart,
/// as many whole lines as fit the after-connect limit.
QString joinLines(const QStringList& channels);

/// Why a choice cannot be taken; None when it can.
enum class FirstStartProblem { None, Nick, Host, Port };
FirstStartProblem checkFirstStart(const FirstStartChoice& choice);

/// Puts `choice` into `settings`: the nick, the chosen entry (made afresh from its built-in
/// values, with host, port, TLS and the join lines) as the active one. False, changing
/// nothing, when checkFirstStart() finds a problem.
bool applyFirstStart(const FirstStartChoice& choice, Settings& settings);

} // namespace tavlo
