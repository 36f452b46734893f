// What the handlers send, read as bytes by a server on the loopback interface: the CTCP
// VERSION answer and the PART of a JOIN refused for a full tab list, also when the server's
// text carries a CR or LF.

#include "irc/irc_commands.h"
#include "presentation/connected_rig.h"
#include "presentation/handler_rig.h"
#include "presentation/version_reply.h"
#include "support/loopback.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using T = IrcEventType;

class HandlerSends : public test::ConnectedRig {
protected:
    /// The next line the client sends after what the handler sent: a marker line proves
    /// that the handler's bytes ended where expected.
    QByteArray nextLineBeforeMarker()
    {
        sendRaw(rig.context.session(), "PING marker");
        const auto line = peer->readLine();
        if (!line || *line == "PING marker") {
            return {};
        }
        EXPECT_EQ(peer->readLine(), QByteArray("PING marker"));
        return *line;
    }
};

TEST_F(HandlerSends, VersionRequestIsAnsweredToTheSenderAsReceived)
{
    struct Case {
        const char* name;
        const char* nick;
        QByteArray expectedTarget;
    };
    const Case cases[] = {
        {"plain nick", "bob", "bob"},
        {"bytes the code page cannot decode go back as they came",
         "b\xff"
         "b",
         "b\xff"
         "b"},
        {"a CR in the sender ends the target there", "bo\rQUIT :x", "bo"},
        {"an LF in the sender ends the target there", "bo\nQUIT :x", "bo"},
    };
    const QByteArray answer = "\x01VERSION " + systemVersionReplyText().toUtf8() + "\x01";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.context.ctcp = CtcpLimiter(); // more cases than answers in 10 s
        rig.deliver(T::PrivateMessage, c.nick, "tom", ":\x01VERSION\x01");
        EXPECT_EQ(nextLineBeforeMarker(), "NOTICE " + c.expectedTarget + " :" + answer);
        EXPECT_TRUE(rig.takeLines().isEmpty());
    }
}

TEST_F(HandlerSends, RefusedJoinIsPartedWithTheChannelUpToACrOrLf)
{
    rig.fillTabs();
    const struct {
        const char* raw;
        QByteArray expected;
    } cases[] = {
        {":#new", "PART #new"},
        {":#new\rQUIT :gone", "PART #new"},
        {"#new\nPRIVMSG #x :hi", "PART #new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        rig.deliver(T::Join, "tom", nullptr, c.raw);
        EXPECT_EQ(nextLineBeforeMarker(), c.expected);
        EXPECT_EQ(rig.context.tabList.count(), MaxTabs);
    }
}

TEST_F(HandlerSends, RejoinOfAnOpenTabWithTenTabsSendsNothing)
{
    rig.fillTabs();
    rig.deliver(T::Join, "tom", nullptr, ":#3");
    EXPECT_EQ(nextLineBeforeMarker(), QByteArray());
    // A rejoin's echo does not move the view.
    EXPECT_EQ(rig.context.tabList.currentTabName(), QStringLiteral("System"));
}

} // namespace
} // namespace tavlo
