/*
 * Turns CAP replies into the lines that answer them. Offers from LS lines add up until the last
 * one arrives; then the wanted caps among them are packed into REQ lines, each remembered as one
 * pending group. An ACK or NAK settles one group, and when none is left the answer includes CAP
 * END, at most once between resets. NEW and DEL change the offers afterwards through the same
 * request path. The free functions split and build the text of CAP, sts and AUTHENTICATE lines and
 * keep no state.
 */
#include "irc/cap_negotiation.h"

#include <algorithm>
#include <charconv>

namespace tavlo {

namespace {

constexpr std::string_view RequestHead = "CAP REQ :";
constexpr std::string_view LineEnd = "\r\n";

/// Calls `each` with every space-separated word of `list`; runs of spaces name nothing.
template <typename Each> void forEachWord(std::string_view list, Each each)
{
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        // Without a space the count is npos, which substr clamps, so the last word is the whole
        // rest.
        const std::string_view word = list.substr(0, space);
        if (!word.empty()) {
            each(word);
        }
        if (space == std::string_view::npos) {
            break;
        }
        list.remove_prefix(space + 1);
    }
}

/// The word at the start of `text` up to a space, and `text` moved past it and its spaces.
std::string_view takeWord(std::string_view& text)
{
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return word;
}

} // namespace

std::vector<std::string> wantedCaps(bool login)
{
    std::vector<std::string> caps;
    for (const std::string_view cap : RequestedCaps) {
        if (login || cap != "sasl") {
            caps.emplace_back(cap);
        }
    }
    return caps;
}

// Peels words off the front: optional tags, optional source, CAP, target, LS, "*". For ":srv CAP *
// LS * :batch" the rest is ":batch", so more follows; for ":srv CAP * LS :batch" the word after LS
// is ":batch", not "*", so this was the last line. With nothing after the "*" the answer is false.
bool isCapListContinuation(std::string_view line)
{
    if (!line.empty() && line.front() == '@') {
        takeWord(line);
    }
    if (!line.empty() && line.front() == ':') {
        takeWord(line);
    }
    if (takeWord(line) != "CAP") {
        return false;
    }
    takeWord(line); // the target: "*" or the nick
    return takeWord(line) == "LS" && takeWord(line) == "*" && !line.empty();
}

// Each pair stands alone: "port=70000,duration=60" leaves the port absent and still sets the
// duration to 60. When a key is repeated, the last valid value wins.
StsValue parseStsValue(std::string_view value)
{
    StsValue sts;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view pair = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = pair.substr(0, equals);
        const std::string_view number = pair.substr(equals + 1);
        std::uint64_t n = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
        // The whole text must be digits that fit 64 bits: "60s" stops before the end, and a sign
        // or an overflow is an error.
        if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
            continue;
        }
        if (key == "port" && n >= 1 && n <= 65535) {
            sts.port = static_cast<std::uint16_t>(n);
        } else if (key == "duration") {
            sts.durationSec = n;
        }
    }
    return sts;
}

bool capListNames(std::string_view list, std::string_view cap)
{
    bool named = false;
    forEachWord(list, [&](std::string_view word) {
        // Only the part before "=" is compared, so "sasl=PLAIN" names "sasl" but "sasl2" does not.
        named = named || word.substr(0, word.find('=')) == cap;
    });
    return named;
}

// Fills a line until the next cap would pass the limit, then starts another. The head takes 9
// bytes and CR LF 2, so with a limit of 512 the longest cap that can be asked for has 501 bytes.
std::vector<std::string> packCapRequests(std::span<const std::string> caps, std::size_t limit)
{
    std::vector<std::string> lines;
    const std::size_t fixed = RequestHead.size() + LineEnd.size();
    std::string line;
    for (const std::string& cap : caps) {
        if (cap.empty() || fixed + cap.size() > limit) {
            continue;
        }
        // The 1 is the space before the cap; CR LF is counted here although the returned strings
        // leave it out.
        if (!line.empty() && line.size() + 1 + cap.size() + LineEnd.size() > limit) {
            lines.push_back(std::move(line));
            // A moved-from string has no promised content; the check below needs it empty to begin
            // a new line with the head.
            line.clear();
        }
        if (line.empty()) {
            line = RequestHead;
        } else {
            line += ' ';
        }
        line += cap;
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// A payload of 900 bytes gives pieces of 400, 400 and 100; one of 800 gives two full pieces and
// then "+"; an empty one gives only "+".
std::vector<std::string> authenticateLines(std::string_view payload)
{
    std::vector<std::string> lines;
    while (payload.size() >= AuthenticatePieceBytes) {
        lines.push_back("AUTHENTICATE " + std::string(payload.substr(0, AuthenticatePieceBytes)));
        payload.remove_prefix(AuthenticatePieceBytes);
    }
    // The server knows the payload is over by a piece shorter than 400, "+" being the empty one.
    lines.push_back(payload.empty() ? std::string("AUTHENTICATE +")
                                    : "AUTHENTICATE " + std::string(payload));
    return lines;
}

void CapNegotiation::reset(std::vector<std::string> wanted)
{
    m_wanted = std::move(wanted);
    m_offered.clear();
    m_enabled.clear();
    m_pendingRequests.clear();
    m_requested.clear();
    m_listDone = false;
    m_ended = false;
    m_endSent = false;
    m_registered = false;
}

// Kept apart from m_ended, which take() sets when it puts CAP END in its answer: this flag records
// that the right to send the line was taken, whoever asked first.
bool CapNegotiation::claimEnd()
{
    const bool first = !m_endSent;
    m_endSent = true;
    return first;
}

// Touches only what is asked for from now on; a grant or a pending request for the cap stays as it
// is.
void CapNegotiation::stopWanting(std::string_view cap)
{
    m_wanted.erase(std::remove(m_wanted.begin(), m_wanted.end(), cap), m_wanted.end());
}

bool CapNegotiation::isEnabled(std::string_view cap) const
{
    return std::find(m_enabled.begin(), m_enabled.end(), cap) != m_enabled.end();
}

bool CapNegotiation::isOffered(std::string_view cap) const
{
    return std::any_of(m_offered.begin(), m_offered.end(),
                       [&](const Offer& offer) { return offer.name == cap; });
}

std::string_view CapNegotiation::value(std::string_view cap) const
{
    for (const Offer& offer : m_offered) {
        if (offer.name == cap) {
            return offer.value;
        }
    }
    return {};
}

bool CapNegotiation::isAsked(std::string_view cap) const
{
    return std::any_of(m_pendingRequests.begin(), m_pendingRequests.end(), [&](const auto& line) {
        return std::find(line.begin(), line.end(), cap) != line.end();
    });
}

bool CapNegotiation::isWanted(std::string_view cap) const
{
    return std::find(m_wanted.begin(), m_wanted.end(), cap) != m_wanted.end();
}

// A cap offered again keeps its place and takes the new value, even an empty one. At the limit new
// names are dropped, except wanted caps and "sts", so a long list of others cannot push out what
// this client reads.
void CapNegotiation::addOffers(std::string_view list)
{
    forEachWord(list, [this](std::string_view word) {
        const std::size_t equals = word.find('=');
        Offer offer{std::string(word.substr(0, equals)),
                    equals == std::string_view::npos ? std::string()
                                                     : std::string(word.substr(equals + 1))};
        auto it = std::find_if(m_offered.begin(), m_offered.end(),
                               [&](const Offer& known) { return known.name == offer.name; });
        if (it != m_offered.end()) {
            it->value = std::move(offer.value);
        } else if (m_offered.size() < MaxCapOffers || isWanted(offer.name) || offer.name == "sts") {
            m_offered.push_back(std::move(offer));
        }
    });
}

// Asks for the wanted caps found in `names` and records each resulting line as a pending group.
// The caller must send every returned line, because negotiation ends only once each group is
// answered.
std::vector<std::string> CapNegotiation::requestsFor(const std::vector<std::string>& names)
{
    // A cap already granted, or asked for and not yet answered, is not asked for again: a
    // server repeating its offers gets no flood of requests back.
    std::vector<std::string> asked;
    // Walking m_wanted rather than `names` keeps the client's request order, whatever order the
    // server used, and asks for a cap named twice only once.
    for (const std::string& cap : m_wanted) {
        if (std::find(names.begin(), names.end(), cap) != names.end() && !isEnabled(cap) &&
            !isAsked(cap)) {
            asked.push_back(cap);
        }
    }
    std::vector<std::string> lines = packCapRequests(asked);
    for (const std::string& line : lines) {
        // The groups are read back from the packed lines, so each holds just the caps of one REQ,
        // which is the unit the server answers.
        std::vector<std::string>& caps = m_pendingRequests.emplace_back();
        forEachWord(std::string_view(line).substr(RequestHead.size()), [&](std::string_view cap) {
            caps.emplace_back(cap);
            if (std::find(m_requested.begin(), m_requested.end(), cap) == m_requested.end()) {
                m_requested.emplace_back(cap);
            }
        });
    }
    return lines;
}

std::vector<std::string> CapNegotiation::take(std::span<const std::string_view> params)
{
    std::vector<std::string> out;
    if (params.empty()) {
        return out;
    }
    const std::string_view sub = params[0];
    // With the subcommand alone this is the subcommand itself, hence the checks for two parameters
    // before the list is read.
    const std::string_view list = params.back();
    if (sub == "LS") {
        if (m_listDone) {
            return out; // an LS asked by someone else later: nothing to negotiate again
        }
        // "LS * :caps" says more lines follow; the last one has no "*".
        const bool more = params.size() >= 3 && params[1] == "*";
        if (params.size() >= 2) {
            addOffers(list);
        }
        if (more) {
            return out;
        }
        m_listDone = true;
        // Requests wait for the last line and cover the offers of all of them, so a cap named on
        // the first of three LS lines is asked for here too.
        std::vector<std::string> names;
        for (const Offer& offer : m_offered) {
            names.push_back(offer.name);
        }
        out = requestsFor(names);
        // Nothing to ask for means no ACK or NAK will come to trigger the end later, so it is
        // added now.
        if (m_pendingRequests.empty() && !m_ended) {
            out.emplace_back("CAP END");
            m_ended = true;
        }
        return out;
    }
    if (sub == "ACK" || sub == "NAK") {
        // The answer is to the oldest request it names; one naming nothing asked for answers
        // none, and an empty one answers the oldest.
        std::vector<std::string_view> words;
        if (params.size() >= 2) {
            forEachWord(list, [&](std::string_view word) { words.push_back(word); });
        }
        // With nothing pending this equals end(), so an empty answer then settles nothing.
        auto request = m_pendingRequests.begin();
        if (!words.empty()) {
            // One shared cap is enough to match: with {sasl, batch} and {chghost} pending, "ACK
            // :chghost" settles the second group and leaves the first waiting.
            request =
                std::find_if(m_pendingRequests.begin(), m_pendingRequests.end(),
                             [&](const std::vector<std::string>& caps) {
                                 return std::any_of(words.begin(), words.end(), [&](auto w) {
                                     return std::find(caps.begin(), caps.end(), w) != caps.end();
                                 });
                             });
        }
        if (sub == "ACK") {
            // The server's grant of a cap this connection asked for counts even when it comes
            // late; one never asked for does not, nor one it withdrew (DEL) since it was asked
            // for: a login must not wait on a mechanism the server said is gone.
            for (const std::string_view word : words) {
                if (std::find(m_requested.begin(), m_requested.end(), word) != m_requested.end() &&
                    isOffered(word) && !isEnabled(word)) {
                    m_enabled.emplace_back(word);
                }
            }
        }
        // Checked after the grants above, so a late ACK can still enable a cap without settling
        // any request.
        if (request == m_pendingRequests.end()) {
            return out;
        }
        m_pendingRequests.erase(request);
        // A NEW may have led to requests before the LS list was complete; their answers must not
        // end the negotiation while offers are still arriving. After the end, answers to later NEW
        // requests add no second CAP END.
        if (m_pendingRequests.empty() && m_listDone && !m_ended) {
            out.emplace_back("CAP END");
            m_ended = true;
        }
        return out;
    }
    if (sub == "NEW" && params.size() >= 2) {
        // Only the caps of this line are considered for a request, not older offers that were
        // refused. Values are cut off because wanted caps are bare names.
        std::vector<std::string> names;
        forEachWord(list, [&](std::string_view word) {
            names.emplace_back(word.substr(0, word.find('=')));
        });
        addOffers(list);
        return requestsFor(names);
    }
    // Dropping the grant as well as the offer lets a later NEW ask for the cap again. Pending
    // requests stay, as the server still owes their answers.
    if (sub == "DEL" && params.size() >= 2) {
        // Names come without values here; one sent with a value withdraws that cap all the same.
        forEachWord(list, [this](std::string_view word) {
            word = word.substr(0, word.find('='));
            m_enabled.erase(std::remove(m_enabled.begin(), m_enabled.end(), word), m_enabled.end());
            m_offered.erase(std::remove_if(m_offered.begin(), m_offered.end(),
                                           [&](const Offer& offer) { return offer.name == word; }),
                            m_offered.end());
        });
    }
    return out;
}

} // namespace tavlo
