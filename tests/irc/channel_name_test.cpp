// "Is this a channel": the one answer from the channel types, and the channel types the
// session holds for the window as the server's 005 replies change them.

#include "irc/channel_name.h"
#include "irc/irc_parser.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlo {
namespace {

TEST(ChannelName, StartsWithOneOfTheTypes)
{
    struct Case {
        const char* name;
        QString types;
        bool channel;
    };
    const Case cases[] = {
        {"#chat", QStringLiteral("#&"), true},
        {"&local", QStringLiteral("#&"), true},
        {"+modeless", QStringLiteral("#&"), false},
        {"+modeless", QStringLiteral("#&+"), true},
        {"!id", QStringLiteral("#&"), false},
        {"bob", QStringLiteral("#&"), false},
        {"", QStringLiteral("#&"), false},
        {"#", QStringLiteral("#"), true},
        {"#chat", QString(), false},
        {"&local", QStringLiteral("#"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.types.toStdString());
        EXPECT_EQ(isChannelName(QString::fromUtf8(c.name), c.types), c.channel);
    }
}

TEST(ChannelName, TheSessionFollowsTheServersChannelTypes)
{
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    EXPECT_EQ(session.channelTypes(), DefaultChannelTypes);
    auto feed = [&](std::string line) { parser.handleLine(line.data(), line.size()); };
    feed(":s 005 me CHANTYPES=#+ PREFIX=(ov)@+ :are supported by this server");
    EXPECT_EQ(session.channelTypes(), u"#+");
    feed(":s 005 me NETWORK=x :are supported by this server"); // another token: unchanged
    EXPECT_EQ(session.channelTypes(), u"#+");
    feed(":s 005 me -CHANTYPES :are supported by this server");
    EXPECT_EQ(session.channelTypes(), DefaultChannelTypes);
    feed(":s 005 me CHANTYPES=! :are supported by this server");
    EXPECT_EQ(session.channelTypes(), u"!");
    parser.resetServerSupport(); // the next connection attempt
    EXPECT_EQ(session.channelTypes(), DefaultChannelTypes);
}

} // namespace
} // namespace tavlo
