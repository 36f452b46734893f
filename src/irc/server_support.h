#pragma once

// What the server announced in its 005 replies about the shape of names, for one connection:
// the status symbols in front of a member's name with their channel modes, and the
// characters a channel name starts with. Until a 005 says otherwise the common defaults hold.

#include "irc/case_mapping.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

class ServerSupport {
public:
    /// Status symbols and their modes before the server announced them.
    static constexpr std::string_view DefaultPrefixModes = "ov";
    static constexpr std::string_view DefaultPrefixSymbols = "@+";
    /// Channel types before the server announced them.
    static constexpr std::string_view DefaultChannelTypes = "#&";
    /// Longest nick before the server announced NICKLEN (0: not announced).
    static constexpr std::size_t DefaultNickLength = 0;
    /// A bare MONITOR: the server watches any number of nicks.
    static constexpr std::size_t NoMonitorLimit = SIZE_MAX;

    ServerSupport();

    /// Back to the defaults (before every connection attempt).
    void reset();
    /// Reads the parameters of one 005 reply: the own nick, then tokens such as PREFIX=(ov)@+
    /// or CHANTYPES=#&, then the trailing text, which is ignored. A token it does not know,
    /// or a PREFIX whose two halves do not pair up, changes nothing; "-TOKEN" restores the
    /// default.
    void readSupportReply(std::string_view params);

    /// The status symbols of a names reply, e.g. "~&@%+".
    std::string_view prefixSymbols() const { return m_prefixSymbols; }
    /// The channel modes that give those symbols, e.g. "qaohv"; each takes a nick argument.
    std::string_view prefixModes() const { return m_prefixModes; }
    std::string_view channelTypes() const { return m_channelTypes; }

    /// The NICKLEN the server announced, 0 when it did not. Any thread: the UI side checks
    /// a nick the server gave us against it.
    std::size_t nickLength() const { return m_nickLength.load(std::memory_order_relaxed); }

    /// True once a 005 named UTF8ONLY: the server takes nothing but UTF-8 from clients.
    bool utf8Only() const { return m_utf8Only; }
    /// How the server folds names: CASEMAPPING, DefaultCaseMapping until one is named.
    CaseMapping caseMapping() const { return m_caseMapping; }
    /// MONITOR: how many nicks the server watches for the client (NoMonitorLimit when it
    /// named no number); absent until a 005 names MONITOR.
    std::optional<std::size_t> monitorLimit() const { return m_monitorLimit; }

    bool isPrefixMode(char mode) const;
    bool isChannelType(char c) const;
    /// True when `name` starts with one of the channel types.
    bool isChannelName(std::string_view name) const;

private:
    void readToken(std::string_view token);

    std::string m_prefixModes;
    std::string m_prefixSymbols;
    std::string m_channelTypes;
    std::atomic<std::size_t> m_nickLength{DefaultNickLength};
    bool m_utf8Only = false;
    CaseMapping m_caseMapping = DefaultCaseMapping;
    std::optional<std::size_t> m_monitorLimit;
};

} // namespace tavlo
