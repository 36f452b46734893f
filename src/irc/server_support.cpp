/*
 * Splits the parameters of 005 replies into words and turns each known token into a setting that
 * the query methods answer from. The constructor goes through reset(), so a new object and a reset
 * one start alike. Several replies may follow one another: a token touches only its own setting,
 * so what earlier replies set stays in force. The nick length is atomic because other threads read
 * it; the other settings have no locking here.
 */
#include "irc/server_support.h"

#include <algorithm>

namespace tavlo {

namespace {

constexpr std::string_view PrefixToken = "PREFIX";
constexpr std::string_view ChannelTypesToken = "CHANTYPES";
constexpr std::string_view NickLengthToken = "NICKLEN";
constexpr std::string_view Utf8OnlyToken = "UTF8ONLY";
constexpr std::string_view MonitorToken = "MONITOR";
/// Larger announcements are taken as this: no nick is longer than a protocol line.
constexpr std::size_t MaxNickLength = 512;
/// A larger MONITOR limit is taken as this: far more than the tabs a client can have.
constexpr std::size_t MaxMonitorLimit = 100000;

} // namespace

ServerSupport::ServerSupport()
{
    reset();
}

void ServerSupport::reset()
{
    m_prefixModes = DefaultPrefixModes;
    m_prefixSymbols = DefaultPrefixSymbols;
    m_channelTypes = DefaultChannelTypes;
    // Relaxed order is enough: the number stands alone and no other data is published through it.
    m_nickLength.store(DefaultNickLength, std::memory_order_relaxed);
    m_utf8Only = false;
    m_caseMapping = DefaultCaseMapping;
    m_monitorLimit.reset();
}

void ServerSupport::readSupportReply(std::string_view params)
{
    bool first = true; // the own nick
    while (!params.empty()) {
        const std::size_t space = params.find(' ');
        const std::string_view word = params.substr(0, space);
        // Without the npos case, npos + 1 would wrap to 0 and the same last word would be read
        // forever.
        params = space == std::string_view::npos ? std::string_view() : params.substr(space + 1);
        if (!word.empty() && word.front() == ':') {
            return; // the trailing text ("are supported by this server")
        }
        // Two spaces in a row give an empty word, which readToken() must not get: it looks at the
        // first character unchecked.
        if (!first && !word.empty()) {
            readToken(word);
        }
        first = false;
    }
}

void ServerSupport::readToken(std::string_view token)
{
    const bool negated = token.front() == '-';
    if (negated) {
        token.remove_prefix(1);
    }
    // Without "=" the name is the whole token and the value is empty, so "MONITOR" and "MONITOR="
    // read alike.
    const std::size_t eq = token.find('=');
    const std::string_view name = token.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : token.substr(eq + 1);

    if (name == PrefixToken) {
        if (negated) {
            m_prefixModes = DefaultPrefixModes;
            m_prefixSymbols = DefaultPrefixSymbols;
            return;
        }
        if (value.empty()) { // the server has no status symbols at all
            m_prefixModes.clear();
            m_prefixSymbols.clear();
            return;
        }
        const std::size_t close = value.find(')');
        if (value.front() != '(' || close == std::string_view::npos) {
            return;
        }
        const std::string_view modes = value.substr(1, close - 1);
        const std::string_view symbols = value.substr(close + 1);
        // Modes and symbols pair up by position: "(ov)@+" has its ")" at 3, giving "ov" and "@+",
        // so o goes with @ and v with +. Both are stored only after this check.
        if (modes.size() != symbols.size()) {
            return;
        }
        m_prefixModes = modes;
        m_prefixSymbols = symbols;
    } else if (name == ChannelTypesToken) {
        // An empty value leaves no channel types, and isChannelName() is then false for every
        // name.
        m_channelTypes = negated ? DefaultChannelTypes : value;
    } else if (QByteArrayView(name.data(), static_cast<qsizetype>(name.size())) ==
               CaseMappingToken) {
        m_caseMapping = negated ? DefaultCaseMapping
                                : caseMappingNamed(QByteArrayView(
                                      value.data(), static_cast<qsizetype>(value.size())));
    } else if (name == Utf8OnlyToken) {
        m_utf8Only = !negated;
    } else if (name == NickLengthToken) {
        std::size_t length = 0;
        // A negated token runs no round, so the 0 stored below equals DefaultNickLength.
        for (const char c : negated ? std::string_view() : value) {
            if (c < '0' || c > '9') {
                return; // not a number: the last good value stays
            }
            // Capping at each digit keeps the next product at 5129 or less, so a long run of
            // digits can't overflow.
            length = std::min(length * 10 + static_cast<std::size_t>(c - '0'), MaxNickLength);
        }
        m_nickLength.store(length, std::memory_order_relaxed);
    } else if (name == MonitorToken) {
        if (negated) {
            m_monitorLimit.reset();
            return;
        }
        // A bare MONITOR skips the loop and keeps NoMonitorLimit; "MONITOR=100" starts from 0 and
        // goes 1, 10, 100.
        std::size_t limit = value.empty() ? NoMonitorLimit : 0;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                return; // not a number: the last good value stays
            }
            limit = std::min(limit * 10 + static_cast<std::size_t>(c - '0'), MaxMonitorLimit);
        }
        m_monitorLimit = limit;
    }
}

bool ServerSupport::isPrefixMode(char mode) const
{
    return m_prefixModes.find(mode) != std::string::npos;
}

bool ServerSupport::isChannelType(char c) const
{
    return c != '\0' && m_channelTypes.find(c) != std::string::npos;
}

bool ServerSupport::isChannelName(std::string_view name) const
{
    return !name.empty() && isChannelType(name.front());
}

} // namespace tavlo
