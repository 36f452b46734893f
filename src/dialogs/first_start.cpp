/*
 * Checks the answers of the first-start sheet and writes them into the settings. checkFirstStart()
 * tests the nick, then the host, then the port, and reports the first problem it meets.
 * applyFirstStart() repeats that check before it changes anything, then fills one server entry.
 * The typed channels pass through channelsToJoin() and joinLines() to become that entry's
 * after-connect text.
 */
#include "dialogs/first_start.h"

#include "settings/settings.h"

namespace tavlo {

namespace {

/// RFC 2812's nickname specials.
bool isNickSpecial(QChar c)
{
    return QStringView(u"[]\\`_^{|}").contains(c);
}

// Compares ranges because QChar::isLetter() would also accept letters outside ASCII.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

bool isUsableNick(QStringView nick)
{
    if (nick.isEmpty() || !(isAsciiLetter(nick.front()) || isNickSpecial(nick.front()))) {
        return false;
    }
    for (const QChar c : nick) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && !isNickSpecial(c) && c != u'-') {
            return false;
        }
    }
    return true;
}

bool isUsableHost(QStringView host)
{
    if (host.isEmpty()) {
        return false;
    }
    for (const QChar c : host) {
        // Colons pass, so an IPv6 address can be entered; a slash does not, which stops a pasted
        // web address.
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/') {
            return false;
        }
    }
    return true;
}

// For example, "linux, #Linux &local" gives "#linux" and "&local": the second name differs from
// the first only in case.
QStringList channelsToJoin(QStringView typed)
{
    QStringList out;
    for (const QStringView word : typed.tokenize(u' ', Qt::SkipEmptyParts)) {
        for (QStringView name : word.tokenize(u',', Qt::SkipEmptyParts)) {
            name = name.trimmed();
            if (name.isEmpty()) {
                continue;
            }
            bool usable = true;
            for (const QChar c : name) {
                usable =
                    usable && !c.isSpace() && c.category() != QChar::Other_Control && c != u':';
            }
            QString channel = name.toString();
            if (!channel.startsWith(u'#') && !channel.startsWith(u'&')) {
                channel.prepend(u'#');
            }
            // The size test drops a lone "#" or "&".
            if (usable && channel.size() > 1 && !out.contains(channel, Qt::CaseInsensitive)) {
                out.append(channel);
            }
        }
    }
    return out;
}

QString joinLines(const QStringList& channels)
{
    QString out;
    for (const QString& channel : channels) {
        const QString line = QStringLiteral("/join ") + channel;
        // The 2 counts the CR LF: two lines of "/join #linux", 12 characters each, need 26.
        const qsizetype needed = out.isEmpty() ? line.size() : out.size() + 2 + line.size();
        if (needed > MaxAfterConnectLength) {
            // Stops at the first line that does not fit, even if a later one is shorter, so the
            // result keeps the leading channels in order.
            break;
        }
        if (!out.isEmpty()) {
            out += QStringLiteral("\r\n");
        }
        out += line;
    }
    return out;
}

FirstStartProblem checkFirstStart(const FirstStartChoice& choice)
{
    if (!isUsableNick(choice.nick)) {
        return FirstStartProblem::Nick;
    }
    // Host and port are checked only when the index names no listed network.
    if (choice.network < 0 || choice.network >= int(FirstStartNetworks.size())) {
        if (!isUsableHost(choice.host.trimmed())) {
            return FirstStartProblem::Host;
        }
        // Zero passes, as it asks for the default port. The upper bound keeps the narrowing cast
        // in applyFirstStart() from losing digits.
        if (choice.port > 65535) {
            return FirstStartProblem::Port;
        }
    }
    return FirstStartProblem::None;
}

bool applyFirstStart(const FirstStartChoice& choice, Settings& settings)
{
    if (checkFirstStart(choice) != FirstStartProblem::None) {
        return false;
    }
    const bool named = choice.network >= 0 && choice.network < int(FirstStartNetworks.size());
    const int index =
        named ? FirstStartNetworks[std::size_t(choice.network)].entry : CustomServerEntry;
    ServerEntry entry = ServerEntry::defaults(index);
    entry.Server = named ? QString::fromLatin1(FirstStartNetworks[std::size_t(choice.network)].host)
                         : choice.host.trimmed();
    // A listed network ignores the typed port. For a server of one's own, port 0 without TLS gives
    // 6667, while 7000 stays 7000.
    entry.Port =
        named || choice.port == 0 ? portFor(choice.tls) : static_cast<std::uint16_t>(choice.port);
    entry.SSL = choice.tls;
    entry.jcmd = joinLines(channelsToJoin(choice.channels));
    settings.servers[std::size_t(index)] = entry;
    settings.aserv = static_cast<std::uint32_t>(index);
    settings.serverPageIndex = index;
    settings.Nick = choice.nick;
    return true;
}

} // namespace tavlo
