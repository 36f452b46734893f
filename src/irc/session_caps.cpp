#include "irc/session_impl.h"

// The session's side of capability negotiation: the first answer to the CAP LS that opens
// the registration, the CAP replies' lines, and what was granted on this connection.

#include <algorithm>

namespace tavlo {

void IrcSession::Impl::handleLine(char* line, std::size_t length)
{
    // Read before the parser cuts the line in place.
    if (awaitingCapAnswer && !capAnswered &&
        !isCapListContinuation(std::string_view(line, length))) {
        capAnswered = true;
    }
    if (lineHandler != nullptr) {
        lineHandler->handleLine(line, length);
    }
}

void IrcSession::takeCapReply(std::span<const std::string_view> params)
{
    if (params.empty()) {
        return;
    }
    const bool listedBefore = d->caps.listDone();
    std::vector<std::string> lines = d->caps.take(params);
    if (!listedBefore && d->caps.listDone()) {
        // The whole list is in: a plain connection to a server that wants TLS asks for
        // nothing more here, it goes to the TLS port instead.
        const StsValue sts = parseStsValue(d->caps.value("sts"));
        if (!d->tls.load() && d->caps.isOffered("sts") && sts.port) {
            d->stsUpgradePort = *sts.port;
            return;
        }
    }
    for (const std::string& line : lines) {
        sendCommand("%s", {QByteArrayView(line)});
    }
}

const std::vector<std::string>& IrcSession::enabledCaps() const
{
    return d->caps.enabled();
}

bool IrcSession::capEnabled(std::string_view cap) const
{
    return d->caps.isEnabled(cap);
}

std::uint16_t IrcSession::stsUpgradePort() const
{
    return d->stsUpgradePort;
}

} // namespace tavlo
