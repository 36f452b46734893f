// Capability replies (one per input line, as the parameter text after the target: "LS * :a b")
// through the negotiation, with the checks a server must never break: only caps this client
// asked for are granted, each once; every request line fits 512 bytes; CAP END goes out at
// most once; a cap withdrawn by DEL is no longer granted; an sts port is a real port. The same
// lines also go through the list-continuation test the registration's wait uses, and through the
// request packing.

#include "irc/cap_negotiation.h"
#include "irc/irc_message.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tavlo;

void check(bool ok)
{
    if (!ok) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte says whether the entry logs in (and so asks for sasl).
    const std::vector<std::string> wanted = wantedCaps((data[0] & 1) != 0);
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    CapNegotiation caps;
    caps.reset(wanted);
    int ends = 0;
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at <= stream.size()) {
        std::size_t lf = stream.find('\n', at);
        if (lf == std::string_view::npos) {
            lf = stream.size();
        }
        std::string line(stream.substr(at, lf - at));
        at = lf + 1;

        (void)isCapListContinuation(":srv CAP * " + line);
        IrcMessage message;
        splitParams(line.c_str(), message);
        for (const std::string& out : caps.take(message.parameters())) {
            if (out == "CAP END") {
                ++ends;
                continue;
            }
            check(out.rfind("CAP REQ :", 0) == 0);
            check(out.size() + 2 <= CapLineLimit);
        }
        check(ends <= 1);
        check(caps.ended() == (ends == 1));
        const std::vector<std::string>& enabled = caps.enabled();
        for (std::size_t i = 0; i < enabled.size(); ++i) {
            check(std::find(wanted.begin(), wanted.end(), enabled[i]) != wanted.end());
            check(std::count(enabled.begin(), enabled.end(), enabled[i]) == 1);
            check(caps.isEnabled(enabled[i]));
        }
        // A cap the server just withdrew is relied on no longer, and a withdrawn offer is gone.
        const std::span<const std::string_view> params = message.parameters();
        if (params.size() >= 2 && params[0] == "DEL") {
            for (const std::string& cap : wanted) {
                if (capListNames(params.back(), cap)) {
                    check(!caps.isEnabled(cap) && !caps.isOffered(cap));
                }
            }
        }
        const StsValue sts = parseStsValue(caps.value("sts"));
        check(!sts.port || *sts.port != 0);
        if (message.paramCount > 0) {
            words.emplace_back(message.params[message.paramCount - 1]);
        }
    }
    // Whatever the words, packed requests fit their limit.
    for (const std::size_t limit : {std::size_t(16), std::size_t(64), CapLineLimit}) {
        for (const std::string& out : packCapRequests(words, limit)) {
            check(out.size() + 2 <= limit);
        }
    }
    for (const std::string& out : authenticateLines(stream)) {
        check(out.size() <= std::string_view("AUTHENTICATE ").size() + AuthenticatePieceBytes);
    }
    return 0;
}
