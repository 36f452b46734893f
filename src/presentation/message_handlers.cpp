#include "presentation/message_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/case_mapping.h"
#include "irc/channel_name.h"
#include "irc/ctcp.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/ctcp_limiter.h"
#include "presentation/notifications.h"
#include "presentation/own_lines.h"
#include "presentation/printer.h"
#include "presentation/send_queue.h"
#include "presentation/version_reply.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

#include <QDateTime>

namespace tavlo {

namespace {

/// An action's text: the marker and the closing delimiter off, "* " in front.
QString actionText(const QString& text)
{
    return QStringLiteral("* ") + ctcp::actionBody(text);
}

void channelMessage(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    const bool action = ctcp::isAction(text);
    const QString shown = action ? actionText(text) : text;
    const PrintOutcome printed =
        context.printer().print(action ? LineKind::Action : LineKind::Message, event.target,
                                {.nick = event.nick, .text = shown});
    if (context.printer().origin().history) {
        return; // said while the user was away: nothing to ring for, no recent speaker
    }
    if (sameName(event.nick, context.settings().Nick, context.session().caseMapping())) {
        return; // the own line, echoed or from another client of the bouncer
    }
    context.alerts().spokeInChannel(event.target, event.nick);
    bool sounded = false;
    if (printed.namesUser && printed.shown != nullptr) {
        MessageAlerts& alerts = context.alerts();
        sounded = notifyHighlight(context.settings(), alerts.soundPlayer(), alerts.notifier(),
                                  alerts.mainWindowActive(), printed.shown->isCurrent, event.nick,
                                  printed.shown->name, shown);
    }
    // The sound does not wait for the tab: a channel without one still sounds. One sound at
    // a time: the highlight's stands for it.
    if (!sounded) {
        playMessageSound(context.settings(), context.alerts().soundPlayer());
    }
}

void answerVersion(PresentationContext& context, const IrcEvent& event)
{
    IrcSession& session = context.session();
    const std::uint32_t codePage = session.codePage();
    const QString reply = ctcp::frameVersionReply(systemVersionReplyText());
    // The sender as it came, so that a nick the code page cannot round-trip still gets it.
    const QByteArray bytes = event.sourceNickBytes();
    const QByteArray sender = !bytes.isNull() ? bytes : codepage::fromWide(event.nick, codePage);
    if (!mayAnswerCtcp(context, sender)) {
        return; // a flood of answers would get the connection dropped
    }
    // Behind the user's own lines, as the rest of what the client sends unasked.
    const QByteArray text = codepage::fromWide(reply, codePage);
    sendPaced(context, QString(),
              [sender, text](IrcSession& s) { return sendNotice(s, sender, text); });
}

void privateMessage(PresentationContext& context, IrcEvent& event, const QString& text)
{
    TabList& tabs = context.tabs();
    const bool history = context.printer().origin().history;
    // A sender named like "System" gets a query tab of its own, never the system tab.
    QString tabName = queryTabName(event.nick);
    if (tabs.findTab(tabName) < 0) {
        // A full list (or a sender without a name) keeps the message in "System".
        // Opened in the background: the user may be typing to someone else, and only the
        // user changes the current tab. The unseen mark and the notification tell of it.
        if (tabs.count() < MaxTabs && tabs.openBackgroundTab(tabName, !history)) {
            context.printer().print(LineKind::Event, tabName,
                                    {.text = catalogue::format(Msg::NowTalkingWith, {event.nick})});
        } else {
            tabName = QString::fromUtf16(SystemTabName);
        }
    }
    context.printer().print(LineKind::Message, tabName, {.nick = event.nick, .text = text});
    if (history) {
        return; // read when the user opens the tab, not announced as new
    }
    // The notification gets the text as received; it makes its own plain form of it.
    notifyPrivateMessage(context.settings(), context.alerts().soundPlayer(),
                         context.alerts().notifier(), context.alerts().mainWindowActive(),
                         event.nick, text);
}

/// The user's own message to a nick, said through another client of the same bouncer (or
/// echoed by the server): the own line in that nick's query tab, opened in the background.
void ownMessageToNick(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    TabList& tabs = context.tabs();
    QString tabName = queryTabName(event.target);
    if (tabs.findTab(tabName) < 0 &&
        !(tabs.count() < MaxTabs && tabs.openBackgroundTab(tabName, false))) {
        tabName = QString::fromUtf16(SystemTabName);
    }
    if (ctcp::isAction(text)) {
        context.printer().print(LineKind::Action, tabName,
                                {.nick = event.nick, .text = actionText(text)});
    } else {
        context.printer().print(LineKind::Message, tabName, {.nick = event.nick, .text = text});
    }
}

void otherTargetMessage(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    context.printer().printSystem(LineKind::OtherTarget, {.nick = event.nick, .text = text});
    if (context.printer().origin().history) {
        return;
    }
    playMessageSound(context.settings(), context.alerts().soundPlayer());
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

/// The answer to our "/ping": "\x01PING <ms since the epoch>\x01", as we sent it. Shown in
/// the current tab with the round trip; false for any other notice.
bool pingReply(PresentationContext& context, const IrcEvent& event, const QString& text)
{
    const QString prefix = QStringLiteral("\x01PING ");
    if (!text.startsWith(prefix) || !text.endsWith(u'\x01')) {
        return false;
    }
    bool isNumber = false;
    const qint64 sentAt =
        text.mid(prefix.size(), text.size() - prefix.size() - 1).toLongLong(&isNumber);
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - sentAt;
    if (!isNumber || elapsed < 0) {
        return false; // not a time of ours
    }
    const QString seconds = QString::number(static_cast<double>(elapsed) / 1000.0, 'f', 2);
    context.printer().print(LineKind::Event, context.tabs().currentTabName(),
                            {.text = catalogue::format(Msg::PingReply, {event.nick, seconds})});
    return true;
}

} // namespace

void handlePrivateMessage(PresentationContext& context, IrcEvent& event)
{
    if (event.target.isEmpty()) {
        return;
    }
    const QString text = event.text.mid(1); // the trailing parameter's ":"
    const bool own = !event.nick.isEmpty() &&
                     sameName(event.nick, context.settings().Nick, context.session().caseMapping());
    if (own && showAwaitedEcho(context, event, text)) {
        return; // a /msg note waited for it
    }
    if (own && text.startsWith(u'\x01') && !ctcp::isAction(text) &&
        !sameName(event.target, context.settings().Nick, context.session().caseMapping())) {
        return; // the own CTCP request echoed: its command told of it when it went
    }
    if (isChannelName(event.target, context.session().channelTypes())) {
        channelMessage(context, event, text);
    } else if (event.target == context.settings().Nick) {
        if (ctcp::isVersion(text)) {
            answerVersion(context, event);
        } else {
            privateMessage(context, event, text);
        }
    } else if (own) {
        ownMessageToNick(context, event, text);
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
    if (!event.nick.isEmpty() && pingReply(context, event, text)) {
        return;
    }
    if (!event.nick.isEmpty() && !event.target.isEmpty() &&
        sameName(event.nick, context.settings().Nick, context.session().caseMapping()) &&
        !sameName(event.target, context.settings().Nick, context.session().caseMapping())) {
        // The own notice echoed (or from another client of the bouncer): "--> target".
        context.printer().print(LineKind::OwnNotice, context.tabs().currentTabName(),
                                {.nick = event.target, .text = text});
        return;
    }
    if (const std::optional<QString> reply = ctcp::versionReply(text)) {
        if (!reply->isEmpty()) {
            context.printer().printSystem(
                LineKind::Event, {.text = catalogue::format(Msg::IsUsing, {event.nick, *reply})});
        }
        return;
    }
    // A server's notice (no user part in its source) right after a request of the user's
    // answers it: it goes where the request was typed.
    QString tab = QString::fromUtf16(SystemTabName);
    if (event.user.isEmpty() && !event.nick.isEmpty()) {
        const QString asked =
            context.connection().replies.tabForServerNotice(QDateTime::currentMSecsSinceEpoch());
        if (!asked.isEmpty() && context.tabs().findTab(asked) >= 0) {
            tab = asked;
        }
    }
    context.printer().print(LineKind::Notice, tab, {.nick = event.nick, .text = text}, QString());
}

} // namespace tavlo
