// What the first-start sheet makes of its fields: usable nicks and hosts, the channels to
// join and their after-connect lines, and the settings a choice leaves.

#include "dialogs/first_start.h"
#include "settings/settings.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(FirstStart, UsableNicks)
{
    struct Case {
        const char* nick;
        bool usable;
    };
    // A digit or a hyphen may stand inside a nick but not first, while brackets and the other
    // signs in the fourth row are accepted. Blanks, tabs, commas, colons, exclamation marks, # and
    // the non-ASCII letter are refused.
    const Case cases[] = {
        {"tavlo", true},      {"Deskuser", true}, {"[away]", true}, {"a-b_c|d^e{f}g`h\\", true},
        {"x1", true},         {"", false},        {"1abc", false},  {"-abc", false},
        {"two words", false}, {"a,b", false},     {"a:b", false},   {"a!b", false},
        {"ä", false},         {"#chan", false},   {"a\tb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nick);
        EXPECT_EQ(isUsableNick(QString::fromUtf8(c.nick)), c.usable);
    }
}

TEST(FirstStart, UsableHosts)
{
    // The first element names the pair type, and the braced ones after it are converted to that
    // type. Colons are allowed, so ::1 passes; an empty name, a blank, a control character and a
    // slash are not.
    for (const auto& [host, usable] : {std::pair{"127.0.0.1", true},
                                       {"irc.example.org", true},
                                       {"::1", true},
                                       {"", false},
                                       {"irc example", false},
                                       {"irc\x01.org", false},
                                       {"irc.org/x", false}}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(isUsableHost(QString::fromUtf8(host)), usable);
    }
}

TEST(FirstStart, ChannelsToJoin)
{
    struct Case {
        const char* typed;
        QStringList channels;
    };
    // Blanks and commas both separate names, and empty pieces between them are dropped. A name
    // without a prefix gets a #, while &c keeps its own. A name with a colon or a control
    // character is left out without stopping the ones after it. Of names that differ just in case,
    // the first spelling stays.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"#tavlo", {"#tavlo"}},
        {"tavlo", {"#tavlo"}},
        {"#a, b  &c,,#d", {"#a", "#b", "&c", "#d"}},
        {"#a #A #a", {"#a"}}, // each once, as the server compares names
        {"# #", {}},          // a lone "#" is no channel
        {"#ok #bad:colon #bell\x07 #fine", {"#ok", "#fine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(channelsToJoin(QString::fromUtf8(c.typed)), c.channels);
    }
}

TEST(FirstStart, JoinLinesFitTheAfterConnectLimit)
{
    EXPECT_EQ(joinLines({}), QString());
    EXPECT_EQ(joinLines({"#a", "#b"}), QStringLiteral("/join #a\r\n/join #b"));
    QStringList many;
    // The names run from #channel000 to #channel099, 11 characters each. With the command that
    // makes 17 characters a line, and 100 lines with 99 separators of 2 would need 1898
    // characters, so the result has to be cut to meet the limit.
    for (int i = 0; i < 100; ++i) {
        many.append(QStringLiteral("#channel%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    const QString lines = joinLines(many);
    EXPECT_LE(lines.size(), MaxAfterConnectLength);
    // Only whole lines: every line is a join of one of the channels, in order.
    const QStringList split = lines.split(QStringLiteral("\r\n"));
    // Without this floor, a result of one or two lines would pass the loop below. It is an
    // assertion because the loop and the last check index the list by this size.
    ASSERT_GT(split.size(), 10);
    for (qsizetype i = 0; i < split.size(); ++i) {
        EXPECT_EQ(split[i], QStringLiteral("/join ") + many[i]);
    }
    // One more line would not have fitted.
    EXPECT_GT(lines.size() + 2 + QStringLiteral("/join ").size() + many[split.size()].size(),
              MaxAfterConnectLength);
}

TEST(FirstStart, AChoiceBecomesTheActiveEntry)
{
    struct Case {
        const char* name;
        // The fields are, in order, the network, host, port, nick, TLS switch and channels. A
        // network of -1 means a server of one's own, whose host is trimmed. Port 0 stands for none
        // given and becomes 6697 with TLS.
        FirstStartChoice choice;
        int entry;
        const char* host;
        int port;
        bool tls;
        const char* jcmd;
    };
    const Case cases[] = {
        {"Libera.Chat with TLS",
         {0, {}, 0, "deskuser", true, "#tavlo"},
         0,
         "irc.libera.chat",
         6697,
         true,
         "/join #tavlo"},
        {"OFTC without TLS", {1, {}, 0, "deskuser", false, ""}, 1, "irc.oftc.net", 6667, false, ""},
        {"a named network ignores the host and port fields",
         {0, "127.0.0.1", 1234, "deskuser", true, ""},
         0,
         "irc.libera.chat",
         6697,
         true,
         ""},
        {"a server of one's own, its port",
         {-1, " 127.0.0.1 ", 16999, "me", false, "a b"},
         CustomServerEntry,
         "127.0.0.1",
         16999,
         false,
         "/join #a\r\n/join #b"},
        {"a server of one's own, no port: the TLS port",
         {-1, "irc.example.org", 0, "me", true, ""},
         CustomServerEntry,
         "irc.example.org",
         6697,
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        // An old join command is planted in the entry so that the rows without channels can show
        // it is replaced by an empty one, not kept.
        settings.servers[std::size_t(c.entry)].jcmd = QStringLiteral("/join #old");
        ASSERT_EQ(checkFirstStart(c.choice), FirstStartProblem::None);
        ASSERT_TRUE(applyFirstStart(c.choice, settings));
        EXPECT_EQ(settings.aserv, std::uint32_t(c.entry));
        const ServerEntry& entry = settings.activeServer();
        EXPECT_EQ(entry.Server, QString::fromUtf8(c.host));
        EXPECT_EQ(entry.Port, c.port);
        EXPECT_EQ(entry.SSL, c.tls);
        EXPECT_EQ(entry.jcmd, QString::fromUtf8(c.jcmd));
        // The code page is not part of a choice, so the entry keeps its built-in one.
        EXPECT_EQ(entry.CodePage, ServerEntry::defaults(c.entry).CodePage);
        EXPECT_EQ(settings.Nick, c.choice.nick);
        EXPECT_FALSE(settings.AutoConnect) << "Connect is the user's, once";
        // The other entries keep their built-in hosts.
        for (int i = 0; i < ServerCount; ++i) {
            // Writing to a wrong index would show here, as the entry that was chosen is the one
            // allowed to differ from its defaults.
            if (i != c.entry) {
                EXPECT_EQ(settings.servers[std::size_t(i)].Server, ServerEntry::defaults(i).Server);
            }
        }
    }
}

TEST(FirstStart, AChoiceWithAProblemChangesNothing)
{
    struct Case {
        const char* name;
        FirstStartChoice choice;
        FirstStartProblem problem;
    };
    // Two blanks count as no host, and a network index past the list is reported as a host
    // problem. Each row has one fault, so the order in which the fields are checked does not
    // matter.
    const Case cases[] = {
        {"no nick", {0, {}, 0, "", true, ""}, FirstStartProblem::Nick},
        {"a nick of two words", {0, {}, 0, "two words", true, ""}, FirstStartProblem::Nick},
        {"no host", {-1, "  ", 0, "me", true, ""}, FirstStartProblem::Host},
        {"a host with a blank", {-1, "irc .org", 0, "me", true, ""}, FirstStartProblem::Host},
        {"a port past 65535", {-1, "127.0.0.1", 70000, "me", true, ""}, FirstStartProblem::Port},
        {"a network past the list", {7, {}, 0, "me", true, ""}, FirstStartProblem::Host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkFirstStart(c.choice), c.problem);
        Settings settings;
        const QString nick = settings.Nick;
        // Everything has to be checked before anything is written: a fault in the port must not
        // leave the nick or the active entry already changed.
        EXPECT_FALSE(applyFirstStart(c.choice, settings));
        EXPECT_EQ(settings.Nick, nick);
        EXPECT_EQ(settings.aserv, 0u);
        EXPECT_EQ(settings.servers[0].Server, ServerEntry::defaults(0).Server);
        // The custom entry is looked at as well, since that is where the rows with network -1
        // would have been stored.
        EXPECT_EQ(settings.servers[std::size_t(CustomServerEntry)].Server,
                  ServerEntry::defaults(CustomServerEntry).Server);
    }
}

} // namespace
} // namespace tavlo
