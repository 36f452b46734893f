#pragma once

// The client's side of IRCv3 capability negotiation for one connection: what the server
// offers (with values), what to ask for, what it granted, and the SASL AUTHENTICATE pieces.
// It only reads CAP replies and says which lines to send; the session sends them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

/// The longest CAP REQ line, CR LF included.
inline constexpr std::size_t CapLineLimit = 512;
/// The most offers kept from one server besides those this client reads (its wanted caps and
/// "sts"): a list that never ends must not grow without bound.
inline constexpr std::size_t MaxCapOffers = 200;
/// The longest base64 piece of one AUTHENTICATE line.
inline constexpr std::size_t AuthenticatePieceBytes = 400;

/// The caps this client asks for when a server offers them, in request order: each one is
/// handled by the rows that read what it changes. "sasl" is asked for only by an entry that
/// logs in (wantedCaps()). A new cap is one more row here.
inline constexpr auto RequestedCaps = std::to_array<std::string_view>({
    "sasl",
    "multi-prefix",
    "message-tags",
    "cap-notify",
    "userhost-in-names",
    "extended-join",
    // The line's time and batch, history and its requests, the own lines echoed, who is here.
    "server-time",
    "znc.in/server-time-iso",
    "batch",
    "echo-message",
    "labeled-response",
    "znc.in/playback",
    "znc.in/self-message",
    "draft/chathistory",
    "away-notify",
    "account-notify",
    "account-tag",
    "chghost",
    "setname",
    "invite-notify",
    "standard-replies",
});

/// RequestedCaps as the list CapNegotiation::reset() takes; without "sasl" unless `login`.
std::vector<std::string> wantedCaps(bool login);

/// Whether `line` (a whole received line, tags and source included) is a "CAP <target> LS *"
/// line, after which more of the list follows.
bool isCapListContinuation(std::string_view line);

/// An "sts" cap's value ("port=6697,duration=86400"): the keys this client reads.
struct StsValue {
    std::optional<std::uint16_t> port;        ///< a port 1-65535; absent when none or bad
    std::optional<std::uint64_t> durationSec; ///< absent when none or not a number
};
/// Reads an sts value; unknown keys and broken pairs are skipped.
StsValue parseStsValue(std::string_view value);

/// Whether a CAP list ("a b=1 c") names `cap`, with a value or without.
bool capListNames(std::string_view list, std::string_view cap);

/// "CAP REQ :a b c" lines holding every cap of `caps` in order, as few as fit `limit` bytes
/// each with their CR LF (without it in the strings). A cap too long for any line is left out.
std::vector<std::string> packCapRequests(std::span<const std::string> caps,
                                         std::size_t limit = CapLineLimit);

/// The AUTHENTICATE lines carrying `payload` (already base64): 400-byte pieces, and a
/// closing "AUTHENTICATE +" when the last piece is exactly 400 bytes or the payload is empty.
std::vector<std::string> authenticateLines(std::string_view payload);

/// One connection's negotiation. Worker thread only; reset() before each attempt.
class CapNegotiation {
public:
    /// Forgets the last attempt; `wanted` are the caps this client handles, in request order.
    void reset(std::vector<std::string> wanted);

    /// Takes one CAP reply's parameters after the target (the subcommand first) and returns
    /// the lines to send in answer (CAP REQ, CAP END), in order.
    std::vector<std::string> take(std::span<const std::string_view> params);

    /// Whether the whole LS list is in (its last line was taken).
    bool listDone() const { return m_listDone; }
    /// Whether CAP END has gone out (or is due from the last take()).
    bool ended() const { return m_ended; }
    /// True the first time only: the one CAP END of this connection may go out now. The
    /// session asks before each send, so a login ending late never sends a second one.
    bool claimEnd();
    /// No longer asks for `cap` when the server offers it again (sasl once the login is over).
    void stopWanting(std::string_view cap);
    /// The server counts this connection registered (its welcome came): a later change of
    /// the granted caps is news to the window.
    void markRegistered() { m_registered = true; }
    bool registered() const { return m_registered; }
    /// The caps the server granted, in grant order.
    const std::vector<std::string>& enabled() const { return m_enabled; }
    /// Whether `cap` was granted and not withdrawn since.
    bool isEnabled(std::string_view cap) const;
    /// Whether the server offered `cap` (through LS or NEW, not withdrawn by DEL).
    bool isOffered(std::string_view cap) const;
    /// The value the server gave `cap` ("PLAIN,EXTERNAL" for sasl=PLAIN,EXTERNAL); empty
    /// when it gave none or did not offer it.
    std::string_view value(std::string_view cap) const;

private:
    struct Offer {
        std::string name;
        std::string value;
    };
    void addOffers(std::string_view list);
    std::vector<std::string> requestsFor(const std::vector<std::string>& names);
    bool isAsked(std::string_view cap) const;
    bool isWanted(std::string_view cap) const;

    std::vector<std::string> m_wanted;
    std::vector<Offer> m_offered;
    std::vector<std::string> m_enabled;
    /// The caps of each REQ line not yet answered by ACK or NAK, oldest first.
    std::vector<std::vector<std::string>> m_pendingRequests;
    std::vector<std::string> m_requested; ///< every cap asked for on this connection
    bool m_listDone = false;
    bool m_ended = false;
    bool m_endSent = false;
    bool m_registered = false;
};

} // namespace tavlo
