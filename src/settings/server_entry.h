#pragma once

// One of the five server entries of the settings.

#include "platform/codepage.h"

#include <QString>

#include <array>
#include <cstdint>

namespace tavlo {

/// Number of server entries (registry suffixes 0 to 4).
inline constexpr int ServerCount = 5;
/// The highest `SASL%i` value (EXTERNAL).
inline constexpr std::uint32_t MaxSaslMechanism = 2;
/// Default TCP port of an entry.
inline constexpr std::uint16_t DefaultServerPort = 6667;
/// Longest after-connect text the Server page accepts, in characters.
inline constexpr int MaxAfterConnectLength = 500;

/// The TLS port new entries start with.
inline constexpr std::uint16_t DefaultTlsPort = 6697;

/// The built-in host of each entry, in entry order.
inline constexpr std::array<const char*, ServerCount> BuiltInHosts = {
    "irc.libera.chat", "irc.oftc.net", "irc.efnet.org", "irc.undernet.org", "irc.rizon.net"};
/// Whether each built-in host's network takes TLS on DefaultTlsPort on every server its name
/// leads to; the others keep plain text on DefaultServerPort.
inline constexpr std::array<bool, ServerCount> BuiltInHostsTakeTls = {true, true, false, false,
                                                                      true};
static_assert(BuiltInHosts.size() == BuiltInHostsTakeTls.size());

/// One server entry; fields are named by their registry values (without the index).
struct ServerEntry {
    QString Server; ///< host name or address
    QString pwd;    ///< plain password, in memory only
    std::uint16_t Port = DefaultTlsPort;
    /// One of codepage::TableCodePages; new entries send and read UTF-8.
    std::uint32_t CodePage = codepage::Utf8;
    /// What a received field that is not UTF-8 is read with while CodePage is UTF-8 (one of
    /// the pages codepage::isFallbackCodePage accepts); on any other CodePage that page is
    /// the fallback itself.
    std::uint32_t FallbackCodePage = codepage::DefaultFallbackCodePage;
    bool SSL = true; ///< require TLS
    QString jcmd;    ///< after-connect lines, separated by CR LF
    /// The stored protected password when it could not be recovered (key file missing or
    /// unusable, value damaged). Written back as it was while `pwd` stays empty, so a key
    /// restored later still opens it; whoever edits the password clears it.
    QString unrecoveredPwd;
    /// The SASL login: 0 none, 1 PLAIN (SASLUser and SASLPwd), 2 EXTERNAL (the certificate).
    std::uint32_t SASL = 0;
    QString SASLUser;
    QString SASLPwd; ///< plain SASL password, in memory only; stored protected like `pwd`
    /// As unrecoveredPwd, for SASLPwd.
    QString unrecoveredSASLPwd;
    /// A PEM file with the client certificate and its unencrypted key, for TLS connections.
    QString ClientCert;
    bool SASLRequired = false; ///< a failed login ends the connection, with no retry
    bool SASLNoTLS = false;    ///< PLAIN may go without TLS (a bouncer on this machine)

    /// The defaults of entry `index` (0..ServerCount-1).
    static ServerEntry defaults(int index);
};

} // namespace tavlo
