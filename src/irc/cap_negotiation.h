#pragma once

// The client's side of IRCv3 capability negotiation for one connection: what the server
// offers (with values), what to ask for, what it granted, and the SASL AUTHENTICATE pieces.
// It only reads CAP replies and says which lines to send; the session sends them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

/// The longest CAP REQ line, CR LF included.
inline constexpr std::size_t CapLineLimit = 512;
/// The longest base64 piece of one AUTHENTICATE line.
inline constexpr std::size_t AuthenticatePieceBytes = 400;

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

    /// Whether CAP END has gone out (or is due from the last take()).
    bool ended() const { return m_ended; }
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
    std::vector<std::string> requestsFor(const std::vector<std::string>& names) const;

    std::vector<std::string> m_wanted;
    std::vector<Offer> m_offered;
    std::vector<std::string> m_enabled;
    std::size_t m_pending = 0; ///< REQ lines not yet answered by ACK or NAK
    bool m_listDone = false;
    bool m_ended = false;
};

} // namespace tavlo
