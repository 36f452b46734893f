#include "presentation/message_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/channel_name.h"
#include "irc/ctcp.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "logging/chat_log.h"
#include "platform/codepage.h"
#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"
#include "presentation/notifications.h"
#include "presentation/version_reply.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

/// Outside text as it goes into a markup line: escaped, then IRC codes as tags.
QString markupText(const QString& text)
{
    return convertIrcCodes(escapeMarkup(text));
}

/// An action's text: the marker and the closing delimiter off, "* " in front.
QString actionText(const QString& text)
{
    return QStringLiteral("* ") + ctcp::actionBody(text);
}

void channelMessage(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    const LocalClock& clock = context.chatLog().clock();
    const Settings& settings = context.settings();
    QString line;
    if (ctcp::isAction(text)) {
        const QString action = actionText(text);
        logLine(context, event.target, logMessageLine(event.nick, action, clock));
        line = actionLine(event.nick, markupText(action), clock);
    } else {
        logLine(context, event.target, logMessageLine(event.nick, text, clock));
        line = messageLine(event.nick, markupText(text), settings.Nick, clock);
    }
    // The sound does not wait for the tab: a channel without one still sounds.
    context.tabs().addLineToTab(event.target, line);
    playMessageSound(settings, context.soundPlayer());
}

void answerVersion(PresentationContext& context, const IrcEvent& event)
{
    IrcSession& session = context.session();
    const std::uint32_t codePage = session.codePage();
    const QString reply = ctcp::frameVersionReply(systemVersionReplyText());
    // The sender as it came, so that a nick the code page cannot round-trip still gets it.
    const QByteArray sender =
        !event.nickBytes.isNull() ? event.nickBytes : codepage::fromWide(event.nick, codePage);
    sendNotice(session, sender, codepage::fromWide(reply, codePage));
}

void privateMessage(PresentationContext& context, IrcEvent& event, const QString& text)
{
    const LocalClock& clock = context.chatLog().clock();
    TabList& tabs = context.tabs();
    QString tabName = event.nick;
    if (tabs.findTab(event.nick) < 0) {
        // A full list (or a sender without a name) keeps the message in "System".
        if (tabs.count() < MaxTabs && tabs.openTab(event.nick)) {
            tabs.selectTabByName(event.nick);
            const QString talking = catalogue::format(Msg::NowTalkingWith, {event.nick});
            tabs.addLineToTab(event.nick, eventLine(talking));
            logLine(context, event.nick, logPlainLine(talking));
        } else {
            tabName = QString::fromUtf16(SystemTabName);
        }
    }
    logLine(context, tabName, logMessageLine(event.nick, text, clock));
    tabs.addLineToTab(tabName,
                      messageLine(event.nick, markupText(text), context.settings().Nick, clock));
    // The notification gets the text as received; it makes its own plain form of it.
    notifyPrivateMessage(context.settings(), context.soundPlayer(), context.notifier(),
                         context.mainWindowActive(), event.nick, text);
}

void otherTargetMessage(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    addSystemLine(context, QStringLiteral("<font color=\"green\">") + escapeMarkup(event.nick) +
                               u':' + markupText(text) + QStringLiteral("</font>"));
    playMessageSound(context.settings(), context.soundPlayer());
}

/// A notice sent before registration has no origin, so its target word is still in front
/// of the text: "AUTH :*** Looking up your hostname" shows as the text after the ":".
QString withoutTargetWord(const QString& text)
{
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0) {
        return text;
    }
    QString rest = text.mid(blank + 1);
    if (rest.startsWith(u':')) {
        rest.remove(0, 1);
    }
    return rest;
}

} // namespace

void handlePrivateMessage(PresentationContext& context, IrcEvent& event)
{
    if (event.target.isEmpty()) {
        return;
    }
    const QString text = event.text.mid(1); // the trailing parameter's ":"
    if (isChannelName(event.target, context.session().channelTypes())) {
        channelMessage(context, event, text);
    } else if (event.target == context.settings().Nick) {
        if (ctcp::isVersion(text)) {
            answerVersion(context, event);
        } else {
            privateMessage(context, event, text);
        }
    } else {
        otherTargetMessage(context, event, text);
    }
}

void handleNotice(PresentationContext& context, IrcEvent& event)
{
    QString text;
    if (event.nick.isEmpty() && event.target.isEmpty()) {
        text = withoutTargetWord(event.text);
    } else {
        text = event.text.mid(1);
    }
    if (const std::optional<QString> reply = ctcp::versionReply(text)) {
        if (!reply->isEmpty()) {
            addSystemLine(context,
                          eventLine(catalogue::format(Msg::IsUsing, {event.nick, *reply})));
        }
        return;
    }
    addSystemLine(context,
                  noticeLine(event.nick, stripIrcCodes(text), false, context.chatLog().clock()));
}

} // namespace tavlo
