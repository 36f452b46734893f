// Replies go to the tab their request was typed in: the routing table over time, and the
// handlers with the real interpreter noting what was typed.

#include "presentation/reply_routes.h"

#include "input/command_interpreter.h"
#include "irc/irc_event.h"
#include "presentation/event_dispatcher.h"
#include "presentation/line_formats.h"
#include "presentation/test_context.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

// Checks which tab a server reply is shown in, judging by what was typed and where. ReplyRoutes
// notes typed lines with their tab and time, and is then asked about a numeric or a server notice;
// an empty answer stands for System. The first two tests drive that table directly with times of
// their own, while the later ones type through the interpreter and dispatch events, covering
// noting, routing and printing together. Requests have to be noted before their replies, and a
// NAMES answer is gathered until its end arrives.
TEST(ReplyRoutes, RepliesFindTheTabTheirRequestWasTypedIn)
{
    struct Typed {
        const char* line;
        const char* tab;
        qint64 atMs;
    };
    struct Case {
        const char* name;
        // Fed in order, so the last entry is the latest request, which is where an error such as
        // 401 goes.
        std::vector<Typed> typed;
        const char* numeric; ///< null: a server notice
        QStringList params;
        qint64 nowMs;
        const char* tab; ///< "" for System
    };
    // WHOIS replies match on the nick in the second parameter, whatever its case: "Bob" finds
    // /whois bob. Age counts too: a request made at 0 is matched at 100 ms but no longer at 10001.
    // A 401 after /join in #c and /msg in bob goes to bob, the later one, yet a 421 for FROB goes
    // to #c although "hello" was typed later in bob. A notice names no request, and chat alone
    // does not draw it.
    const Case cases[] = {
        {"WHOIS reply for the nick asked about",
         {{"/whois bob", "#c", 0}},
         "311",
         {u"me"_s, u"Bob"_s, u"~b"_s},
         100,
         "#c"},
        {"each nick to the tab it was asked in",
         {{"/whois bob", "#c", 0}, {"/whois ann", "ann", 10}},
         "312",
         {u"me"_s, u"bob"_s, u"srv"_s},
         100,
         "#c"},
        {"a WHOIS for a list of nicks",
         {{"/whois bob,ann", "#c", 0}},
         "311",
         {u"me"_s, u"ann"_s},
         100,
         "#c"},
        {"WHOIS sent through quote",
         {{"/quote WHOIS bob", "#c", 0}},
         "318",
         {u"me"_s, u"bob"_s},
         100,
         "#c"},
        {"too late: System", {{"/whois bob", "#c", 0}}, "311", {u"me"_s, u"bob"_s}, 10001, ""},
        {"nobody asked: System", {}, "311", {u"me"_s, u"bob"_s}, 0, ""},
        {"WHO replies", {{"/who #c", "#c", 0}}, "352", {u"me"_s, u"#c"_s, u"~u"_s}, 50, "#c"},
        {"end of WHO", {{"/who #c", "bob", 0}}, "315", {u"me"_s, u"#c"_s}, 50, "bob"},
        {"an unknown command", {{"/frob x", "#c", 0}}, "421", {u"me"_s, u"FROB"_s}, 50, "#c"},
        {"an unknown command after something else typed",
         {{"/frob x", "#c", 0}, {"hello", "bob", 5}},
         "421",
         {u"me"_s, u"FROB"_s},
         50,
         "#c"},
        {"a refused message beside it", {{"hello", "#c", 0}}, "404", {u"me"_s, u"#c"_s}, 50, "#c"},
        {"an error to the latest request",
         {{"/join #a", "#c", 0}, {"/msg nobody hi", "bob", 5}},
         "401",
         {u"me"_s, u"nobody"_s},
         50,
         "bob"},
        {"a reply nobody waits for",
         {{"/whois bob", "#c", 0}},
         "372",
         {u"me"_s, u"motd"_s},
         50,
         ""},
        {"a server notice answers a request", {{"/quote HELP", "#c", 0}}, nullptr, {}, 50, "#c"},
        {"a server notice after chat alone: System",
         {{"/msg bob hi", "#c", 0}, {"hello", "#c", 1}},
         nullptr,
         {},
         50,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table remembers requests, so a shared one would let an earlier row's /whois bob
        // answer the row in which nobody asked.
        ReplyRoutes routes;
        for (const Typed& t : c.typed) {
            routes.typed(QString::fromUtf8(t.line), QString::fromUtf8(t.tab), t.atMs);
        }
        // A server notice has no numeric or parameters to match, hence the separate call that gets
        // the time alone.
        const QString tab = c.numeric != nullptr ? routes.tabForReply(QString::fromUtf8(c.numeric),
                                                                      c.params, c.nowMs)
                                                 : routes.tabForServerNotice(c.nowMs);
        // A null and an empty QString compare equal, so "" matches either way of saying System.
        EXPECT_EQ(tab, QString::fromUtf8(c.tab));
    }
}

// MaxPending further requests push out the WHOIS. The times are 0, 1 and 2 ms, so age cannot be
// the reason it is gone.
TEST(ReplyRoutes, OnlyTheLatestFewAreKept)
{
    ReplyRoutes routes;
    routes.typed(u"/whois first"_s, u"#a"_s, 0);
    for (std::size_t i = 0; i < ReplyRoutes::MaxPending; ++i) {
        routes.typed(u"/mode #b"_s, u"#b"_s, 1);
    }
    EXPECT_EQ(routes.tabForReply(u"311"_s, {u"me"_s, u"first"_s}, 2), QString());
    routes.clear();
    // An error would otherwise go to the latest request, here a /mode from #b, so the empty answer
    // shows that clear() dropped what was pending.
    EXPECT_EQ(routes.tabForReply(u"401"_s, {u"me"_s, u"x"_s}, 2), QString());
}

/// Names replies gathered into one line per channel, in the tab a NAMES was typed in; the
/// client's own NAMES (no typed request) show nothing.
TEST(ReplyRoutes, TypedNamesAnswerOneLinePerChannel)
{
    struct Reply {
        const char* channel;
        const char* names; ///< null: the 366 of `channel`
    };
    struct Case {
        const char* name;
        const char* typed; ///< typed in "#c"; null: nothing typed
        std::vector<Reply> replies;
        std::vector<const char*> shown; ///< the answers in "#c", in order
    };
    // The count adds up the replies: two names and then one give (3). Channels match whatever
    // their case but are printed in the server's spelling, so /names #a is answered for #A. A
    // channel's 366 prints its line, which is why #b comes before #a when its end arrives first,
    // while a 366 for * prints the gathered channels in the order they came.
    const Case cases[] = {
        {"bare, of the current channel, over two replies",
         "/names",
         {{"#c", "@op +voice"}, {"#c", "nick"}, {"#c", nullptr}},
         {"* Users in #c (3): @op +voice nick"}},
        {"nothing typed: the join's names show nothing",
         nullptr,
         {{"#c", "@op me"}, {"#c", nullptr}},
         {}},
        {"only what was asked for",
         "/names #a",
         {{"#b", "x"}, {"#b", nullptr}, {"#A", "y z"}, {"#A", nullptr}},
         {"* Users in #A (2): y z"}},
        {"two channels, each at its own end",
         "/names #a,#b",
         {{"#a", "x"}, {"#b", "y"}, {"#b", nullptr}, {"#a", nullptr}},
         {"* Users in #b (1): y", "* Users in #a (1): x"}},
        {"all channels, ended by one 366 for *",
         "/quote NAMES",
         {{"#a", "x"}, {"#b", "y"}, {"*", nullptr}},
         {"* Users in #a (1): x", "* Users in #b (1): y"}},
        {"answered once: a refresh after the end shows nothing",
         "/names #c",
         {{"#c", "a"}, {"#c", nullptr}, {"#c", "a"}, {"#c", nullptr}},
         {"* Users in #c (1): a"}},
        {"an end without replies shows nothing", "/names #gone", {{"#gone", nullptr}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestContext context;
        context.tabList.openTab(u"#c"_s);
        context.tabList.openTab(u"#other"_s);
        // A bare /names asks about the current channel, so #c has to be selected; #other is there
        // so that an answer could land in a wrong channel tab.
        context.tabList.selectTabByName(u"#c"_s);
        if (c.typed != nullptr) {
            (void)interpretLine(context, QString::fromUtf8(c.typed), LineSource::Typed);
        }
        // Drops whatever typing the request traced, so the comparison sees just what the replies
        // print.
        context.host.traced.clear();
        for (const Reply& r : c.replies) {
            IrcEvent event;
            const QString channel = QString::fromUtf8(r.channel);
            // The two numerics arrive as different events: 353 as a status text with the channel
            // in target and the names in text, 366 as NamesEnd with the channel as the second word
            // of its text.
            if (r.names != nullptr) {
                event.type = IrcEventType::StatusText;
                event.command = u"353"_s;
                event.target = channel;
                event.text = QString::fromUtf8(r.names);
            } else {
                event.type = IrcEventType::NamesEnd;
                event.text = u"me "_s + channel + u" :End of /NAMES list."_s;
            }
            dispatchEvent(context, &event);
        }
        QStringList expected;
        for (const char* shown : c.shown) {
            // A traced entry is the tab's name, a tab character and the line, so the comparison
            // checks the place as well as the words.
            expected.append(u"#c\t"_s + plainLine(QString::fromUtf8(shown)));
        }
        EXPECT_EQ(context.host.traced, expected);
    }
}

/// The handlers with the interpreter: what is typed in "#c" is answered in "#c".
TEST(ReplyRoutes, HandlersPrintRepliesWhereTheRequestWasTyped)
{
    test::TestContext context;
    context.tabList.openTab(u"#c"_s);
    context.tabList.openTab(u"bob"_s);
    // Selected before typing, since the current tab is the one noted with a typed line.
    context.tabList.selectTabByName(u"#c"_s);
    (void)interpretLine(context, u"/whois bob"_s, LineSource::Typed);
    (void)interpretLine(context, u"/frob"_s, LineSource::Typed);
    context.host.traced.clear();

    IrcEvent whois;
    whois.type = IrcEventType::WhoisServer;
    whois.text = u"me bob irc.test :Test server"_s;
    // Routing looks for the nick in the second parameter, while the printed line can be made from
    // the text, so the event needs both.
    whois.params = QStringList{u"me"_s, u"bob"_s, u"irc.test"_s, u"Test server"_s};
    dispatchEvent(context, &whois);

    IrcEvent unknown;
    unknown.type = IrcEventType::StatusText;
    unknown.command = u"421"_s;
    unknown.params = QStringList{u"me"_s, u"FROB"_s, u"Unknown command"_s};
    // This is the text the status line shows; the parameters supply FROB, which matches the typed
    // /frob despite its case.
    unknown.rawText = u"FROB Unknown command"_s;
    dispatchEvent(context, &unknown);

    IrcEvent notice;
    notice.type = IrcEventType::Notice;
    notice.nick = u"irc.test"_s;
    notice.target = u"me"_s;
    // The leading colon is not shown. The typed lines were commands and not chat, so the notice
    // counts as an answer and goes to #c.
    notice.text = u":*** Help: none"_s;
    dispatchEvent(context, &notice);

    // An error for nothing typed lately in another connection's life: System.
    context.connection().replies.clear();
    // The same event as before, so the different tab can come only from the cleared routes.
    dispatchEvent(context, &unknown);

    const QStringList expected = {
        u"#c\t"_s + eventLine(u"- bob is on server irc.test  (Test server)."_s),
        u"#c\t"_s + statusLine(u"FROB Unknown command"_s),
        u"#c\t"_s + noticeLine(u"irc.test"_s, u"*** Help: none"_s, false, context.clock,
                               context.settingsRecord.TimeStampFormat),
        u"System\t"_s + statusLine(u"FROB Unknown command"_s),
    };
    EXPECT_EQ(context.host.traced, expected);
}

} // namespace
} // namespace tavlo
