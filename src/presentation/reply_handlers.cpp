#include "presentation/reply_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/colour_codes.h"
#include "presentation/printer.h"
#include "presentation/reply_formats.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <QDateTime>

namespace tavlo {

namespace {

/// The blanks of a reply's text, by their order: blank(1) ends the own nick, the n-th word
/// runs from blank(n - 1) + 1 to blank(n).
class Words {
public:
    explicit Words(const QString& text) : m_text(text) {}

    /// Position of the n-th blank (1-based), or -1.
    qsizetype blank(int n) const
    {
        qsizetype at = -1;
        for (int i = 0; i < n; ++i) {
            at = m_text.indexOf(u' ', at + 1);
            if (at < 0) {
                return -1;
            }
        }
        return at;
    }
    /// The n-th word (n >= 2), up to the next blank or the end.
    QString word(int n) const
    {
        const qsizetype start = blank(n - 1) + 1;
        const qsizetype end = m_text.indexOf(u' ', start);
        return end < 0 ? m_text.mid(start) : m_text.mid(start, end - start);
    }
    /// Everything from the n-th word on.
    QString from(int n) const { return m_text.mid(blank(n - 1) + 1); }

private:
    const QString& m_text;
};

/// `piece` up to its first ":" and what follows that ":"; without a ":", the whole piece
/// and one blank.
struct Split {
    QString before;
    QString after;
};
Split splitAtColon(const QString& piece)
{
    const qsizetype colon = piece.indexOf(u':');
    if (colon < 0) {
        return {piece, QStringLiteral(" ")};
    }
    return {piece.left(colon), piece.mid(colon + 1)};
}

/// Any WHOIS reply: its tab is that of the WHOIS typed for its nick.
QString whoisTab(PresentationContext& context, const IrcEvent& event)
{
    return replyTab(context, QStringLiteral("311"), event.params);
}

void addWhoisLine(PresentationContext& context, const IrcEvent& event, int number,
                  std::initializer_list<catalogue::Arg> arguments)
{
    context.printer().print(LineKind::Event, whoisTab(context, event),
                            {.text = catalogue::format(number, arguments)}, QString());
}

} // namespace

QStringList afterConnectLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lineFeed = text.indexOf(u'\n', start);
        if (lineFeed < 0) {
            lines.append(text.mid(start));
            break;
        }
        qsizetype end = lineFeed;
        // Only a CR is dropped: a text written with bare line feeds keeps its last letters.
        if (end > start && text.at(end - 1) == u'\r') {
            --end;
        }
        lines.append(text.mid(start, end - start));
        start = lineFeed + 1;
    }
    return lines;
}

void handleWelcome(PresentationContext& context, IrcEvent&)
{
    Settings& settings = context.settings();
    settings.registrationNickPending.store(false);
    context.connection().registered.store(true);
    // Each line as if typed in the current tab, but the input box is the user's: whatever
    // a line does to it or says by beeping is left out.
    const QString afterConnect = settings.activeServer().jcmd;
    for (const QString& line : afterConnectLines(afterConnect)) {
        context.afterConnect().runAfterConnectLine(line);
    }
    context.tabs().rejoinTabs(context.channels());
}

void handleMotdBoundary(PresentationContext& context, IrcEvent&)
{
    if (!context.settings().MOTD) {
        context.printer().printSystem(LineKind::Info, {.text = QString::fromUtf16(MotdSeparator)});
    }
}

void handleMotdLine(PresentationContext& context, IrcEvent& event)
{
    if (event.text.size() <= 2) {
        return;
    }
    const qsizetype colon = event.text.indexOf(u':');
    const QString line = colon < 0 ? event.text : event.text.mid(colon + 1);
    context.printer().printSystem(LineKind::Info, {.text = stripIrcCodes(line)});
}

void handleListStart(PresentationContext& context, IrcEvent&)
{
    context.printer().printSystem(LineKind::Event, {.text = catalogue::text(Msg::ListingChannels)});
}

void handleListItem(PresentationContext& context, IrcEvent& event)
{
    const QString& text = event.text;
    if (text.size() <= 2) {
        return;
    }
    const qsizetype restStart = text.indexOf(u' ') + 1;
    const qsizetype colon = text.indexOf(u':');
    // A ":" inside the own nick would end the rest before it starts: the rest is then empty.
    const qsizetype restEnd = colon < 0 ? text.size() : std::max(colon, restStart);
    const QString rest = text.mid(restStart, restEnd - restStart);
    const QString topic = colon < 0 ? QString() : text.mid(colon + 1);
    if (topic.isEmpty()) {
        context.printer().printSystem(LineKind::Event, {.text = rest});
    } else {
        context.printer().printSystem(
            LineKind::Event,
            {.text = stripIrcCodes(rest + QLatin1Char('(') + topic + QLatin1Char(')'))});
    }
}

void handleListEnd(PresentationContext& context, IrcEvent&)
{
    context.printer().printSystem(LineKind::Event,
                                  {.text = catalogue::text(Msg::EndOfChannelList)});
}

void handleWhoisUser(PresentationContext& context, IrcEvent& event)
{
    const Words words(event.text);
    if (words.blank(3) < 0) {
        return;
    }
    const Split host = splitAtColon(words.from(4));
    addWhoisLine(context, event, Msg::WhoisUser,
                 {words.word(2), words.word(3), host.before, host.after});
}

void handleWhoisServer(PresentationContext& context, IrcEvent& event)
{
    const Words words(event.text);
    if (words.blank(2) < 0) {
        return;
    }
    const Split server = splitAtColon(words.from(3));
    addWhoisLine(context, event, Msg::WhoisServer, {words.word(2), server.before, server.after});
}

void handleWhoisOperator(PresentationContext& context, IrcEvent& event)
{
    context.printer().print(LineKind::Event, whoisTab(context, event), {.text = event.text},
                            QString());
}

void handleWhoisIdle(PresentationContext& context, IrcEvent& event)
{
    const Words words(event.text);
    if (words.blank(2) < 0) {
        return;
    }
    QString signon = QStringLiteral(" ");
    if (words.blank(3) >= 0) {
        const QString fourth = words.from(4);
        if (const qsizetype colon = fourth.indexOf(u':'); colon >= 0) {
            signon = fourth.left(colon);
        }
    }
    // The numbers as what they mean: a duration, and the local date and time.
    QString idle = words.word(3);
    if (const std::optional<qint64> seconds = secondsOf(idle)) {
        idle = durationText(*seconds);
    }
    if (const std::optional<qint64> at = secondsOf(signon.trimmed())) {
        signon = dateTimeText(*at, QTimeZone::systemTimeZone());
    }
    addWhoisLine(context, event, Msg::WhoisIdle, {words.word(2), idle, signon});
}

void handleWhoisChannels(PresentationContext& context, IrcEvent& event)
{
    const Words words(event.text);
    const qsizetype second = words.blank(2);
    if (second < 0) {
        return;
    }
    const qsizetype colon = event.text.indexOf(u':', second + 1);
    if (colon < 0) {
        return;
    }
    const QString line =
        catalogue::format(Msg::WhoisChannels, {words.word(2), event.text.mid(colon + 1)});
    context.printer().print(LineKind::Event, whoisTab(context, event),
                            {.text = stripIrcCodes(line)}, QString());
}

void handleWhoisHost(PresentationContext& context, IrcEvent& event)
{
    const Words words(event.text);
    const qsizetype first = words.blank(1);
    if (first < 0) {
        return;
    }
    const qsizetype colon = event.text.indexOf(u':', first + 1);
    const QString description = colon < 0 ? QStringLiteral(" ") : event.text.mid(colon + 1);
    addWhoisLine(context, event, Msg::WhoisLine, {words.word(2), description});
}

void handleNickError(PresentationContext& context, IrcEvent& event)
{
    context.printer().printSystem(LineKind::Status, {.text = event.text});
    context.printer().printSystem(LineKind::Status,
                                  {.text = catalogue::text(Msg::ChooseOtherNick)});
    Settings& settings = context.settings();
    if (!settings.registrationNickPending.exchange(false)) {
        return; // the alternate nick was tried, or we are registered: the user decides
    }
    settings.swapNickAndAltNick();
    IrcSession& session = context.session();
    const QByteArray nick = codepage::fromWide(settings.Nick, session.codePage());
    sendNick(session, nick);
    // Our own lines and /mode name the nick we asked for, as /nick before registration does.
    session.setOwnNick(nick);
}

void handleSendingUtf8(PresentationContext& context, IrcEvent&)
{
    context.printer().printSystem(LineKind::Info, {.text = catalogue::text(Msg::SendingUtf8)});
}

void handleNotOnChannel(PresentationContext& context, IrcEvent& event)
{
    const Words words(event.text);
    if (words.blank(2) < 0) {
        return;
    }
    TabList& tabs = context.tabs();
    const QString channel = words.word(2);
    // "System" is never closed, whatever a server names.
    if (tabs.findTab(channel) > 0 && tabs.closeTab(channel)) {
        tabs.selectTab(0);
    }
}

bool showWordedReply(PresentationContext& context, const IrcEvent& event)
{
    const std::optional<WordedReply> reply =
        wordedReply(event.command, event.params, QTimeZone::systemTimeZone());
    if (!reply) {
        return false;
    }
    if (!reply->channel.isEmpty() && context.tabs().findTab(reply->channel) >= 0) {
        context.printer().print(LineKind::Event, reply->channel, {.text = reply->text});
    } else {
        context.printer().print(LineKind::Info, replyTab(context, event.command, event.params),
                                {.text = reply->text}, QString());
    }
    return true;
}

QString replyTab(PresentationContext& context, const QString& numeric, const QStringList& params)
{
    const QString tab = context.connection().replies.tabForReply(
        numeric, params, QDateTime::currentMSecsSinceEpoch());
    // A tab closed meanwhile: the reply still has its place in "System".
    return !tab.isEmpty() && context.tabs().findTab(tab) >= 0 ? tab
                                                              : QString::fromUtf16(SystemTabName);
}

void showNumericReply(PresentationContext& context, const IrcEvent& event)
{
    if (showWordedReply(context, event)) {
        return;
    }
    const bool error =
        event.command.size() == 3 && (event.command[0] == u'4' || event.command[0] == u'5');
    context.printer().print(error ? LineKind::Status : LineKind::Info,
                            replyTab(context, event.command, event.params),
                            {.text = *event.rawText}, QString());
}

} // namespace tavlo
