#include "presentation/reply_routes.h"

#include <array>
#include <string_view>

namespace tavlo {

namespace {

/// The WHOIS replies: each names the nick asked about as its second parameter.
constexpr std::array<std::u16string_view, 16> WhoisReplies = {
    u"276", u"301", u"307", u"310", u"311", u"312", u"313", u"317",
    u"318", u"319", u"320", u"330", u"335", u"338", u"378", u"671"};
/// The WHO replies.
constexpr std::array<std::u16string_view, 3> WhoReplies = {u"315", u"352", u"354"};
/// Typed commands that say something to someone: a server notice is no answer to them.
constexpr std::array<std::u16string_view, 7> TalkCommands = {
    u"MSG", u"ME", u"NOTICE", u"QUERY", u"PRIVMSG", u"CTCP", u"PING"};
/// Errors that name the command they refuse as their second parameter.
constexpr std::array<std::u16string_view, 3> CommandErrors = {u"421", u"461", u"481"};

template <std::size_t N>
bool isOneOf(const QString& numeric, const std::array<std::u16string_view, N>& list)
{
    for (const std::u16string_view entry : list) {
        if (QStringView(entry) == numeric) {
            return true;
        }
    }
    return false;
}

bool isError(const QString& numeric)
{
    return numeric.size() == 3 && (numeric[0] == u'4' || numeric[0] == u'5');
}

QString word(const QString& text, qsizetype& at)
{
    while (at < text.size() && text[at] == u' ') {
        ++at;
    }
    const qsizetype start = at;
    while (at < text.size() && text[at] != u' ') {
        ++at;
    }
    return text.mid(start, at - start);
}

} // namespace

void ReplyRoutes::typed(const QString& line, const QString& tab, qint64 nowMs)
{
    if (tab.isEmpty() || line.isEmpty()) {
        return;
    }
    Request request;
    if (!line.startsWith(u'/') || line.startsWith(u"//")) {
        // Chat: "Cannot send to channel" belongs beside what could not be sent.
        request = Request{QStringLiteral("PRIVMSG"), tab, tab, nowMs, true};
    } else {
        qsizetype at = 1;
        QString command = word(line, at).toUpper();
        // The commands that send what follows them as it is.
        if (command == u"QUOTE" || command == u"RAW") {
            command = word(line, at).toUpper();
        }
        if (command.isEmpty()) {
            return;
        }
        const bool talk = isOneOf(command, TalkCommands);
        request = Request{command, word(line, at), tab, nowMs, talk};
    }
    dropExpired(nowMs);
    if (m_pending.size() >= MaxPending) {
        m_pending.pop_front();
    }
    m_pending.push_back(std::move(request));
}

void ReplyRoutes::dropExpired(qint64 nowMs)
{
    while (!m_pending.empty() && nowMs - m_pending.front().atMs > AnswerWindowMs) {
        m_pending.pop_front();
    }
}

const ReplyRoutes::Request* ReplyRoutes::latest(const QString& command,
                                                const QString& argument) const
{
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if ((command.isEmpty() || it->command == command) &&
            (argument.isEmpty() || it->argument.compare(argument, Qt::CaseInsensitive) == 0)) {
            return &*it;
        }
    }
    return nullptr;
}

QString ReplyRoutes::tabForReply(const QString& numeric, const QStringList& params, qint64 nowMs)
{
    dropExpired(nowMs);
    const QString second = params.size() >= 2 ? params[1] : QString();
    const Request* request = nullptr;
    if (isOneOf(numeric, WhoisReplies)) {
        // "/whois a,b" asks about both: match the nick when it was asked by name alone.
        request = latest(QStringLiteral("WHOIS"), second);
        if (request == nullptr) {
            request = latest(QStringLiteral("WHOIS"), QString());
        }
    } else if (isOneOf(numeric, WhoReplies)) {
        request = latest(QStringLiteral("WHO"), QString());
    } else if (isOneOf(numeric, CommandErrors)) {
        request = latest(second.toUpper(), QString());
    } else if (isError(numeric)) {
        request = latest(QString(), QString());
    }
    return request != nullptr ? request->tab : QString();
}

namespace {

/// Whether a NAMES argument ("#a,#b", empty for all) asks for `channel`; `last` only as its
/// last channel, the one whose end answers it.
bool namesAsks(const QString& argument, const QString& channel, bool last)
{
    if (argument.isEmpty()) {
        return true; // the current channel, or all: any end answers it
    }
    const QStringList asked = argument.split(u',');
    if (last) {
        return asked.back().compare(channel, Qt::CaseInsensitive) == 0;
    }
    for (const QString& one : asked) {
        if (one.compare(channel, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

QString ReplyRoutes::tabForNames(const QString& channel, qint64 nowMs)
{
    dropExpired(nowMs);
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (it->command == u"NAMES" && namesAsks(it->argument, channel, false)) {
            return it->tab;
        }
    }
    return QString();
}

void ReplyRoutes::namesEnded(const QString& channel)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->command == u"NAMES" && namesAsks(it->argument, channel, true)) {
            m_pending.erase(it);
            return;
        }
    }
}

QString ReplyRoutes::tabForServerNotice(qint64 nowMs)
{
    dropExpired(nowMs);
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (!it->talk) {
            return it->tab;
        }
    }
    return QString();
}

} // namespace tavlo
