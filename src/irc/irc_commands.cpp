#include "irc/irc_commands.h"

#include <langinfo.h>

#include <algorithm>
#include <cstring>

namespace tavlo {

namespace {

/// How a too-long line may be cut without splitting a character.
enum class CutRule { Byte, Utf8, DoubleByte };

struct LeadByteRange {
    unsigned char first;
    unsigned char last;
};

struct DoubleBytePage {
    std::uint32_t codePage;
    LeadByteRange leads[2];
};

// Lead bytes of the double-byte code pages of the server code-page table; every other
// byte stands alone.
constexpr DoubleBytePage DoubleBytePages[] = {
    {932, {{0x81, 0x9F}, {0xE0, 0xFC}}}, // Shift JIS
    {936, {{0x81, 0xFE}, {0x81, 0xFE}}}, // GBK
    {949, {{0x81, 0xFE}, {0x81, 0xFE}}}, // Unified Hangul
    {950, {{0x81, 0xFE}, {0x81, 0xFE}}}, // Big5
};

constexpr std::uint32_t Utf8CodePage = 65001;

const DoubleBytePage* doubleBytePage(std::uint32_t codePage)
{
    for (const DoubleBytePage& page : DoubleBytePages) {
        if (page.codePage == codePage) {
            return &page;
        }
    }
    return nullptr;
}

CutRule cutRule(std::uint32_t codePage)
{
    if (codePage == Utf8CodePage) {
        return CutRule::Utf8;
    }
    if (codePage == 0) {
        // The locale's codeset; a C/POSIX locale counts as UTF-8 as in the converter.
        const char* codeset = nl_langinfo(CODESET);
        if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
            std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
            return CutRule::Utf8;
        }
        return CutRule::Byte;
    }
    return doubleBytePage(codePage) != nullptr ? CutRule::DoubleByte : CutRule::Byte;
}

bool isLeadByte(const DoubleBytePage& page, unsigned char byte)
{
    return std::any_of(
        std::begin(page.leads), std::end(page.leads),
        [byte](const LeadByteRange& r) { return byte >= r.first && byte <= r.last; });
}

/// Where to cut `line` (holding `length` bytes, followed in the full line by `next`) so
/// that no character is split.
std::size_t characterBoundary(const char* line, std::size_t length, unsigned char next,
                              std::uint32_t codePage)
{
    switch (cutRule(codePage)) {
    case CutRule::Byte:
        return length;
    case CutRule::Utf8: {
        // Back up over continuation bytes (at most three: the longest sequence is four).
        std::size_t cut = length;
        unsigned char following = next;
        for (int step = 0; step < 3 && cut > 0 && (following & 0xC0) == 0x80; ++step) {
            --cut;
            following = static_cast<unsigned char>(line[cut]);
        }
        return (following & 0xC0) == 0x80 ? length : cut;
    }
    case CutRule::DoubleByte: {
        // Lead and trail bytes overlap, so walk from the line's start.
        const DoubleBytePage& page = *doubleBytePage(codePage);
        std::size_t i = 0;
        while (i < length) {
            const std::size_t width = isLeadByte(page, static_cast<unsigned char>(line[i])) ? 2 : 1;
            if (i + width > length) {
                break;
            }
            i += width;
        }
        return i;
    }
    }
    return length;
}

/// Bytes of `argument` before its first CR, LF or NUL.
std::size_t safeLength(QByteArrayView argument)
{
    const char* data = argument.data();
    const auto size = static_cast<std::size_t>(argument.size());
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n' || data[i] == '\0') {
            return i;
        }
    }
    return size;
}

int sendIfConnected(IrcSession& session, int notConnected, const char* format,
                    std::initializer_list<QByteArrayView> arguments)
{
    if (!session.isConnected()) {
        return notConnected;
    }
    return session.sendCommand(format, arguments);
}

} // namespace

std::size_t formatCommandLine(char* out, const char* format,
                              std::initializer_list<QByteArrayView> arguments,
                              std::uint32_t codePage)
{
    constexpr std::size_t limit = IrcSession::FormatBufferSize - 2; // room for CR LF
    std::size_t length = 0;
    bool cut = false;
    unsigned char next = 0; // the first byte that did not fit
    auto put = [&](const char* bytes, std::size_t count) {
        if (cut || count == 0) {
            return;
        }
        const std::size_t take = std::min(count, limit - length);
        std::memcpy(out + length, bytes, take);
        length += take;
        if (take < count) {
            cut = true;
            next = static_cast<unsigned char>(bytes[take]);
        }
    };

    auto argument = arguments.begin();
    const char* f = format;
    while (*f != '\0') {
        if (f[0] == '%' && f[1] == 's') {
            if (argument != arguments.end()) {
                put(argument->data(), safeLength(*argument));
                ++argument;
            }
            f += 2;
        } else if (f[0] == '%' && f[1] == '%') {
            put("%", 1);
            f += 2;
        } else {
            const char* literal = f++;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            put(literal, static_cast<std::size_t>(f - literal));
        }
    }
    if (cut) {
        length = characterBoundary(out, length, next, codePage);
    }
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
}

int sendRegistration(IrcSession& session, const ConnectRequest& request)
{
    if (!request.password.isEmpty()) {
        session.sendCommand("PASS %s", {request.password});
    }
    if (request.registrationNickPending != nullptr) {
        request.registrationNickPending->store(true);
    }
    session.sendCommand("NICK %s", {request.nick});
    return session.sendCommand("USER %s * 0 :%s", {request.user, request.fullName});
}

int sendQuit(IrcSession& session, QByteArrayView message)
{
    if (message.isEmpty()) {
        return sendIfConnected(session, 0, "QUIT", {});
    }
    return sendIfConnected(session, 0, "QUIT :%s", {message});
}

int sendNotice(IrcSession& session, QByteArrayView target, QByteArrayView text)
{
    return sendIfConnected(session, 1, "NOTICE %s :%s", {target, text});
}

int sendNames(IrcSession& session, QByteArrayView channel)
{
    return sendIfConnected(session, 1, "NAMES %s", {channel});
}

int sendPrivmsg(IrcSession& session, QByteArrayView target, QByteArrayView text)
{
    return sendIfConnected(session, 1, "PRIVMSG %s :%s", {target, text});
}

int sendJoin(IrcSession& session, QByteArrayView channels)
{
    return sendIfConnected(session, 1, "JOIN %s", {channels});
}

int sendPart(IrcSession& session, QByteArrayView channel)
{
    return sendIfConnected(session, 1, "PART %s", {channel});
}

int sendKick(IrcSession& session, QByteArrayView channel, QByteArrayView nick)
{
    return sendIfConnected(session, 1, "KICK %s %s", {channel, nick});
}

int sendRaw(IrcSession& session, QByteArrayView line)
{
    return sendIfConnected(session, 1, "%s", {line});
}

int sendMode(IrcSession& session, QByteArrayView target, QByteArrayView modes,
             QByteArrayView arguments)
{
    if (arguments.isEmpty()) {
        return sendIfConnected(session, 1, "MODE %s %s", {target, modes});
    }
    return sendIfConnected(session, 1, "MODE %s %s %s", {target, modes, arguments});
}

int sendInfo(IrcSession& session, QByteArrayView first, QByteArrayView second)
{
    return sendIfConnected(session, 1, "INFO %s %s", {first, second});
}

int sendUserMode(IrcSession& session, QByteArrayView modes)
{
    if (!session.isConnected()) {
        return 1;
    }
    const QByteArray nick = session.ownNick();
    session.sendCommand("MODE %s %s", {nick, modes});
    return 0;
}

int sendNick(IrcSession& session, QByteArrayView nick)
{
    return sendIfConnected(session, 1, "NICK %s", {nick});
}

int sendAway(IrcSession& session, QByteArrayView text)
{
    if (text.isEmpty()) {
        return sendIfConnected(session, 1, "AWAY", {});
    }
    return sendIfConnected(session, 1, "AWAY :%s", {text});
}

int sendPing(IrcSession& session, QByteArrayView text)
{
    return sendIfConnected(session, 1, "PING %s", {text});
}

int sendWhois(IrcSession& session, QByteArrayView nick)
{
    return sendIfConnected(session, 1, "WHOIS %s", {nick});
}

int sendTopic(IrcSession& session, QByteArrayView channel, QByteArrayView text)
{
    return sendIfConnected(session, 1, "TOPIC %s :%s", {channel, text});
}

int requestTopic(IrcSession& session, QByteArrayView channel)
{
    return sendIfConnected(session, 1, "TOPIC %s", {channel});
}

} // namespace tavlo
