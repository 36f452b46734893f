// Ignored lines through the dispatcher, with a session connected to a loopback peer: an
// ignored line reaches no tab, log, sound or notification, opens no query and gets no CTCP
// answer on the wire; a line of another kind, or from someone else, still does.

#include "irc/irc_commands.h"
#include "irc/irc_message.h"
#include "presentation/connected_rig.h"
#include "presentation/handler_rig.h"
#include "support/loopback.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using T = IrcEventType;

class IgnoreFilter : public test::ConnectedRig {
protected:
    void SetUp() override
    {
        ConnectedRig::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        rig.openTabs({"#chan"});
    }

    /// Dispatches the event of ":nick!user@host <type> target raw".
    void deliver(T type, const char* source, const char* target, const char* raw)
    {
        const QByteArray s(source);
        const qsizetype bang = s.indexOf('!');
        const qsizetype at = s.indexOf('@');
        const QByteArray nick = s.left(bang);
        const QByteArray user = s.mid(bang + 1, at - bang - 1);
        const QByteArray host = s.mid(at + 1);
        IrcMessage message;
        message.nick = nick.constData();
        message.user = user.constData();
        message.host = host.constData();
        message.target = target;
        splitParams(raw, message);
        IrcEvent event;
        event.type = type;
        fillLineEvent(event, message, raw, rig.context.session().textDecoder());
        dispatchEvent(rig.context, &event);
    }

    /// What the client sent since the last call, up to a marker line.
    std::vector<QByteArray> sentLines()
    {
        sendRaw(rig.context.session(), "MARK");
        std::vector<QByteArray> lines;
        for (std::optional<QByteArray> line = peer->readLine(); line && *line != "MARK";
             line = peer->readLine()) {
            lines.push_back(*line);
        }
        return lines;
    }
};

TEST_F(IgnoreFilter, IgnoredLinesLeaveNoTraceAnywhere)
{
    struct Case {
        const char* name;
        const char* entry; ///< as the settings hold it
        T type;
        const char* source;
        const char* target;
        const char* raw;
        bool dropped;
    };
    const Case cases[] = {
        {"private message, MSGS", "eve MSGS", T::PrivateMessage, "eve!e@h.example", "tom", ":hi",
         true},
        {"channel message, MSGS", "eve MSGS", T::PrivateMessage, "eve!e@h.example", "#chan",
         ":hi all", true},
        {"action, MSGS", "eve MSGS", T::PrivateMessage, "eve!e@h.example", "#chan",
         ":\x01"
         "ACTION waves\x01",
         true},
        {"nick in another case, rfc1459 twins", "[eve] ALL", T::PrivateMessage, "{EVE}!e@h.example",
         "tom", ":hi", true},
        {"host mask", "*@*.spam.example ALL", T::PrivateMessage, "bot7!b@x.spam.example", "tom",
         ":buy", true},
        {"a notice is no message", "eve MSGS", T::Notice, "eve!e@h.example", "tom", ":note", false},
        {"notice, NOTICES", "eve NOTICES", T::Notice, "eve!e@h.example", "tom", ":note", true},
        {"CTCP VERSION, CTCPS: no answer either", "eve CTCPS", T::PrivateMessage, "eve!e@h.example",
         "tom", ":\x01VERSION\x01", true},
        {"CTCP VERSION, MSGS only: answered", "eve MSGS", T::PrivateMessage, "eve!e@h.example",
         "tom", ":\x01VERSION\x01", false},
        {"CTCP reply, CTCPS", "eve CTCPS", T::Notice, "eve!e@h.example", "tom",
         ":\x01VERSION someclient\x01", true},
        {"invite, INVITES", "eve INVITES", T::Invite, "eve!e@h.example", "tom", "tom :#secret",
         true},
        {"invite, MSGS only: shown", "eve MSGS", T::Invite, "eve!e@h.example", "tom",
         "tom :#secret", false},
        {"someone else", "eve ALL", T::PrivateMessage, "evelyn!e@h.example", "tom", ":hi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.context.ignoreList = IgnoreList::fromTexts({QString::fromUtf8(c.entry)});
        ASSERT_EQ(rig.context.ignoreList.entries().size(), 1u);
        rig.context.ctcp = CtcpLimiter();
        rig.context.sounds.requests.clear();
        rig.context.notifications.requests.clear();
        const QStringList tabsBefore = rig.tabNames();
        const QStringList logBefore = rig.logLines();

        deliver(c.type, c.source, c.target, c.raw);

        const QStringList shown = rig.takeLines();
        const bool heard = !shown.isEmpty() || !rig.context.sounds.requests.isEmpty() ||
                           !rig.context.notifications.requests.isEmpty() ||
                           rig.logLines() != logBefore || rig.tabNames() != tabsBefore;
        const std::vector<QByteArray> sent = sentLines();
        if (c.dropped) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
            EXPECT_TRUE(rig.context.sounds.requests.isEmpty());
            EXPECT_TRUE(rig.context.notifications.requests.isEmpty());
            EXPECT_EQ(rig.logLines(), logBefore);
            EXPECT_EQ(rig.tabNames(), tabsBefore);
            EXPECT_TRUE(sent.empty()) << sent.front().toStdString();
        } else {
            // A CTCP request shows nothing: its answer on the wire is what it does.
            EXPECT_TRUE(heard || !sent.empty());
        }
        // Whatever stays, goes: a query of an unignored sender closes for the next case.
        for (const QString& tab : rig.tabNames()) {
            if (tab != QStringLiteral("System") && tab != QStringLiteral("#chan")) {
                rig.context.tabList.closeTab(tab);
            }
        }
    }
}

TEST_F(IgnoreFilter, AnUnignoredInviteSaysWhoAndWhereInTheCurrentTab)
{
    rig.context.tabList.selectTabByName(QStringLiteral("#chan"));
    rig.takeLines();
    // The parameters as the server sends them: the one invited, then the channel.
    deliver(T::Invite, "eve!e@h.example", "tom", "tom :#secret");
    EXPECT_EQ(rig.takeLines(),
              QStringList{QStringLiteral(
                  "#chan\t<font color=\"green\">* eve invites you to #secret</font>")});
}

} // namespace
} // namespace tavlo
