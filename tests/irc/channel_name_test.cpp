// "Is this a channel": the one answer from the channel types, and the channel types the
// session holds for the window as the server's 005 replies change them.

#include "irc/channel_name.h"
#include "irc/irc_parser.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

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

/// Keeps the channel types each event brought, or null for an event without rules.
class RulesSink : public EventSink {
public:
    void deliver(IrcEvent& event) override
    {
        types.push_back(event.nameRules ? event.nameRules->channelTypes : QString());
    }
    std::vector<QString> types;
};

TEST(ChannelName, EachSupportReplyCarriesTheChannelTypesForTheWindow)
{
    // The worker runs ahead of the window, so the types go with the reply's event, and
    // the session (the window's) changes only when that event is handled.
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    RulesSink sink;
    session.setEventSink(&sink, 0);
    auto feed = [&](std::string line) { parser.handleLine(line.data(), line.size()); };
    struct Step {
        const char* line;
        QString types;
    };
    const Step steps[] = {
        {":s 005 me CHANTYPES=#+ PREFIX=(ov)@+ :are supported by this server", u"#+"_s},
        {":s 005 me NETWORK=x :are supported by this server", u"#+"_s}, // unchanged
        {":s 005 me -CHANTYPES :are supported by this server", DefaultChannelTypes.toString()},
        {":s 005 me CHANTYPES=! :are supported by this server", u"!"_s},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        sink.types.clear();
        feed(step.line);
        ASSERT_EQ(sink.types.size(), 1u) << "the reply's status line carries them";
        EXPECT_EQ(sink.types.front(), step.types);
        EXPECT_EQ(session.channelTypes(), DefaultChannelTypes) << "not the worker's to set";
    }
    parser.resetServerSupport(); // the next connection attempt
    sink.types.clear();
    feed(":s 005 me NETWORK=y :are supported by this server");
    ASSERT_EQ(sink.types.size(), 1u);
    EXPECT_EQ(sink.types.front(), DefaultChannelTypes.toString());
    session.setEventSink(nullptr, 0);
}

} // namespace
} // namespace tavlo
