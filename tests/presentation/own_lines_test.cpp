// The user's own lines on a connection that echoes them: with labeled-response each piece goes
// out labeled when its turn comes, its echo shows in the tab it was typed in at the server's
// time, and a refusal (ACK, an error, FAIL, a labeled batch without the echo) or the end of
// the connection is told there. A connected session, the parser's rows and a loopback peer
// that reads the exact lines.

#include "irc/irc_parser.h"
#include "presentation/connected_context.h"
#include "presentation/event_dispatcher.h"
#include "presentation/history_requests.h"
#include "presentation/label_table.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <set>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::SentLines;

// Turns on labeled sending. Tests that need echoes without labels pass "echo-message" alone, and
// an empty string gives neither.
constexpr const char* Labels = "echo-message labeled-response batch server-time message-tags";

// Stops just before the time, because one test appends the server's time where the others use the
// pinned 09:05.
const QString Own = QStringLiteral("<font color=\"blue\">tom </font><font color=\"gray\">(");

// Only adds the tags and escapes nothing, so text that may hold markup characters must be escaped
// by the caller.
QString red(const QString& text)
{
    return QStringLiteral("<font color=\"red\">") + text + QStringLiteral("</font>");
}

QString green(const QString& text)
{
    return QStringLiteral("<font color=\"green\">") + text + QStringLiteral("</font>");
}

/// An own message line at the pinned clock's minute.
QString ownLine(const QString& text)
{
    return Own + QStringLiteral("09:05)</font>: ") + text;
}

// Closes the loop between parser and dispatcher: a server line goes through the parser into the
// session, comes back as an event to deliver(), and is dispatched on the same context that typed
// lines use. Tests can therefore type, answer and look at the tabs in one thread of calls.
class OwnLines : public test::ConnectedContext, private EventSink {
protected:
    // The nick must be "tom", since the echoes in the tests come from ":tom!u@h" and count as own
    // lines by it. "#c" is left as the current tab, where the tests type, and the lines shown
    // while setting up are thrown away so that the first check starts empty.
    void SetUp() override
    {
        ConnectedContext::SetUp();
        context.ircSession.setEventSink(this, 65001);
        context.ircSession.setOwnNick(QByteArrayView("tom"));
        context.tabList.openTab(QStringLiteral("#c"));
        context.tabList.openTab(QStringLiteral("#d"));
        context.tabList.selectTabByName(QStringLiteral("#c"));
        takeShown();
    }
    void TearDown() override
    {
        // The session holds a plain pointer to this fixture, so it is taken back before the base
        // class starts to dismantle the context.
        context.ircSession.setEventSink(nullptr, 65001);
        ConnectedContext::TearDown();
    }
    /// A server line, through the parser's rows to the dispatcher; "%L" stands for the label
    /// the last typed line went out with.
    void line(QByteArray text)
    {
        // The text is taken by value, so the replacement and the writable data() touch a private
        // copy and the table rows keep their "%L". With the label "a", "@label=%L :srv ACK" is
        // parsed as "@label=a :srv ACK".
        text.replace("%L", lastLabel);
        parser.parseLine(text.data());
    }
    // Skips the negotiation with the server and hands the dispatcher its result. A test may call
    // it again to change the set midway; what the change shows is dropped.
    void capsInUse(const char* caps)
    {
        IrcEvent event;
        event.type = IrcEventType::CapsInUse;
        event.text = QString::fromUtf8(caps);
        dispatchEvent(context, &event);
        takeShown();
    }
    /// Types `typed` and returns what went out; the label of the last line is kept for "%L".
    SentLines type(const char* typed)
    {
        (void)interpretLine(context, QString::fromUtf8(typed));
        const SentLines sent = sentLines();
        for (const QByteArray& out : sent) {
            if (out.startsWith("@label=")) {
                // 7 is the length of "@label=", and the label runs to the first space: in
                // "@label=a PRIVMSG #c :x" the space is at 8, which leaves one character. This
                // holds only while the label is the sole tag.
                lastLabel = out.mid(7, out.indexOf(' ') - 7);
            }
        }
        return sent;
    }
    /// The tab lines since the last call, "System" left out.
    QStringList shownInTabs()
    {
        QStringList shown = takeShown();
        // An entry is the tab's name, a tab character and the line. Matching the separator too
        // keeps a tab whose name merely begins with "System".
        shown.removeIf([](const QString& s) { return s.startsWith(u"System\t"); });
        return shown;
    }
    // Only dispatches the event; it does not close the loopback socket itself.
    void loseConnection()
    {
        IrcEvent lost;
        lost.type = IrcEventType::ConnectionLost;
        dispatchEvent(context, &lost);
    }

    IrcParser parser{context.ircSession};
    // Empty until a labeled line goes out, and unchanged by unlabeled ones, so "%L" may still mean
    // an earlier line.
    QByteArray lastLabel;

private:
    void deliver(IrcEvent& event) override { dispatchEvent(context, &event); }
};

TEST_F(OwnLines, ALabeledEchoShowsInTheTabItWasTypedInAtTheServersTime)
{
    capsInUse(Labels);
    // Tabs show local time, so the expected text depends on the zone of the machine. With a
    // whole-hour offset the minute stays 04, which cannot be mistaken for the pinned 09:05.
    const QString at804 = QDateTime(QDate(2026, 3, 14), QTime(8, 4), QTimeZone::utc())
                              .toLocalTime()
                              .toString(u"HH:mm");
    struct Case {
        const char* name;
        const char* typed;
        QByteArray sent; ///< without its tag part, which must be one label
        std::vector<QByteArray> answer;
        QStringList shown; ///< at the answer; nothing shows when typed
    };
    // The /msg rows expect the note to name the target as typed: the echo says "Bob", the note
    // "bob". In the batch row only the opening line has the label; the echo is tied to it through
    // "batch=b1".
    const Case cases[] = {
        {"a message, with the echo's time",
         "hello",
         "PRIVMSG #c :hello",
         {"@label=%L;time=2026-03-14T08:04:00.000Z;msgid=m1 :tom!u@h PRIVMSG #c :hello"},
         {in("#c", Own + at804 + QStringLiteral(")</font>: hello"))}},
        {"a /msg to a nick without a query tab: its note, no query tab",
         "/msg bob hi",
         "PRIVMSG bob :hi",
         {"@label=%L :tom!u@h PRIVMSG Bob :hi"},
         {in("#c", green(QStringLiteral("-&gt; bob: hi")))}},
        {"an action",
         "/me waves",
         "PRIVMSG #c :\x01"
         "ACTION waves\x01",
         {"@label=%L :tom!u@h PRIVMSG #c :\x01"
          "ACTION waves\x01"},
         {in("#c", QStringLiteral("<font color=\"gray\">(09:05)</font> <font color=\"orange\">* "
                                  "tom waves</font>"))}},
        {"the echo inside a labeled-response batch, beside another reply",
         "/msg bob again",
         "PRIVMSG bob :again",
         {"@label=%L :srv BATCH +b1 labeled-response", "@batch=b1 :tom!u@h PRIVMSG bob :again",
          ":srv BATCH -b1"},
         {in("#c", green(QStringLiteral("-&gt; bob: again")))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SentLines sent = type(c.typed);
        ASSERT_EQ(sent.size(), 1u);
        // Comparing the whole line also proves that the label is the only tag.
        EXPECT_EQ(sent[0], "@label=" + lastLabel + ' ' + c.sent);
        EXPECT_EQ(shownInTabs(), QStringList());
        for (const QByteArray& answer : c.answer) {
            line(answer);
        }
        EXPECT_EQ(shownInTabs(), c.shown);
        EXPECT_LT(context.tabList.findTab(QStringLiteral("bob")), 0);
        // The answer must use up the waiting entry; a leftover one would be reported as maybe not
        // sent when the connection ends.
        EXPECT_TRUE(context.connection().ownLines.isEmpty());
    }
    // Labels are never used twice on a connection.
    type("one");
    // Copied, because typing "two" overwrites lastLabel.
    const QByteArray first = lastLabel;
    type("two");
    EXPECT_NE(lastLabel, first);
}

TEST_F(OwnLines, ALabeledNoticeShowsWhereItWasTypedThoughAnotherTabIsCurrentNow)
{
    struct Case {
        const char* name;
        const char* caps;
        const char* echo;
        const char* tab;
    };
    const Case cases[] = {
        {"labeled: the tab it was typed in", Labels, "@label=%L :tom!u@h NOTICE bob :psst", "#c"},
        // Without a label the echo cannot tell where it was typed: the current tab.
        {"not labeled: the current tab", "echo-message", ":tom!u@h NOTICE bob :psst", "#d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capsInUse(c.caps);
        context.tabList.selectTabByName(QStringLiteral("#c"));
        type("/notice bob psst");
        // Changing tabs between typing and echo is what separates the rows: a label leads back to
        // "#c", while the unlabeled echo lands in "#d".
        context.tabList.selectTabByName(QStringLiteral("#d"));
        line(c.echo);
        EXPECT_EQ(shownInTabs(),
                  QStringList{in(QString::fromUtf8(c.tab),
                                 QStringLiteral("<font color=\"blue\">--> bob </font><font "
                                                "color=\"gray\">(09:05)</font>:<font "
                                                "color=\"maroon\"> psst</font>"))});
    }
}

TEST_F(OwnLines, AnEchoWithAnUnknownLabelShowsAsAnyEcho)
{
    capsInUse(Labels);
    type("mine");
    const QByteArray mine = lastLabel;
    line("@label=elsewhere :tom!u@h PRIVMSG #c :from another client");
    // Appending "x" gives a label that begins like the pending one, so a lookup by prefix would
    // wrongly take the waiting line.
    line("@label=" + mine + "x :tom!u@h PRIVMSG #d :a label like ours");
    EXPECT_EQ(shownInTabs(), (QStringList{in("#c", ownLine(QStringLiteral("from another client"))),
                                          in("#d", ownLine(QStringLiteral("a label like ours")))}));
    // The typed line still waits for its own answer.
    EXPECT_TRUE(context.connection().ownLines.isPending(QString::fromLatin1(mine)));
    // Nothing was typed in between, so "%L" is still the label of "mine".
    line("@label=%L :tom!u@h PRIVMSG #c :mine");
    EXPECT_EQ(shownInTabs(), QStringList{in("#c", ownLine(QStringLiteral("mine")))});
}

TEST_F(OwnLines, ARefusedLineSaysSoInItsTabInsteadOfSilence)
{
    capsInUse(Labels);
    const QString notPassedOn = QStringLiteral("* Not sent (the server passed it on to nobody): ");
    struct Case {
        const char* name;
        const char* typed;
        std::vector<QByteArray> answer;
        QString said; ///< in #c, the only word about the line there
    };
    // An error or FAIL supplies its own words; an answer that ends with neither echo nor error
    // gets the general text. In the nested row the 404 carries only "batch=i", and i was opened
    // inside o, which has the label, so its words must still reach the typed line.
    const Case cases[] = {
        {"an ACK: taken, and passed on to nobody",
         "quiet",
         {"@label=%L :srv ACK"},
         notPassedOn + QStringLiteral("quiet")},
        {"an error numeric, in the server's words",
         "muted",
         {"@label=%L :srv 404 tom #c :Cannot send to channel"},
         QStringLiteral("* Not sent (Cannot send to channel): muted")},
        {"a FAIL, in the server's words",
         "spam",
         {"@label=%L FAIL PRIVMSG CANNOT_SEND #c :You are sending too fast"},
         QStringLiteral("* Not sent (You are sending too fast): spam")},
        {"a labeled-response batch without the echo",
         "filtered",
         {"@label=%L :srv BATCH +x labeled-response", "@batch=x :srv NOTICE tom :Held for review",
          ":srv BATCH -x"},
         notPassedOn + QStringLiteral("filtered")},
        {"the error of a batch inside the labeled one",
         "nested",
         {"@label=%L :srv BATCH +o labeled-response", "@batch=o :srv BATCH +i something",
          "@batch=i :srv 404 tom #c :Cannot send to channel", ":srv BATCH -i", ":srv BATCH -o"},
         QStringLiteral("* Not sent (Cannot send to channel): nested")},
        {"a whole answer of one line that is no echo",
         "held",
         {"@label=%L :srv NOTICE tom :Your message is held for review"},
         notPassedOn + QStringLiteral("held")},
        {"an action, as typed", "/me waves", {"@label=%L :srv ACK"}, notPassedOn + "* waves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.typed);
        for (const QByteArray& answer : c.answer) {
            line(answer);
        }
        QStringList inC = shownInTabs();
        // The server's own lines are shown as they always are; the word is the client's.
        inC.removeIf(
            [](const QString& s) { return !s.startsWith(u"#c\t") || !s.contains(u" sent ("); });
        // The rows hold plain text, so it is escaped here as the tab would show it. Comparing the
        // whole list also demands that the client speaks only once per line.
        EXPECT_EQ(inC, QStringList{in("#c", red(c.said.toHtmlEscaped()))});
        EXPECT_TRUE(context.connection().ownLines.isEmpty());
        // A late echo of it is no longer matched: it shows as an echo without a label.
        line("@label=%L :tom!u@h PRIVMSG #d :late");
        // The line was typed in "#c" but this echo is addressed to "#d", so its place shows that
        // the target decided and not the old label.
        EXPECT_EQ(shownInTabs(), QStringList{in("#d", ownLine(QStringLiteral("late")))});
    }
}

TEST_F(OwnLines, LinesUnansweredWhenTheConnectionEndsAreToldAndWaitingOnesCounted)
{
    capsInUse(Labels);
    // The sixth line waits for its turn: it has no label yet, so it counts as not sent.
    context.lineQueue.setPace(2000);
    SentLines sent;
    // Calls interpretLine directly instead of type(), so that the output is read once, after all
    // six lines have been handed over.
    for (const char* typed : {"l1", "l2", "l3", "l4", "l5", "l6"}) {
        (void)interpretLine(context, QString::fromUtf8(typed));
    }
    sent = sentLines();
    ASSERT_EQ(sent.size(), 5u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i].startsWith("@label=")) << sent[i].constData();
        // The pieces must keep the order of typing: index 0 ends in "l1", index 4 in "l5".
        EXPECT_TRUE(sent[i].endsWith(" PRIVMSG #c :l" + QByteArray::number(int(i) + 1)));
    }
    // Only lines that went out are in the table; "l6" is still in the queue and gets no entry.
    EXPECT_EQ(context.connection().ownLines.size(), 5u);
    const QByteArray firstLabel = sent[0].mid(7, sent[0].indexOf(' ') - 7);
    // Answers "l1", so four of the five labeled lines are still open when the connection ends.
    line("@label=" + firstLabel + " :tom!u@h PRIVMSG #c :l1");
    takeShown();
    loseConnection();
    QStringList told = shownInTabs();
    told.removeIf([](const QString& s) { return !s.contains(u"sent"); });
    const QString maybe =
        QStringLiteral("* Maybe not sent (the connection ended before the server answered): ");
    // Lines that did go out are named one by one, in sending order, since the server may have
    // taken them. The queued line is merely counted, after them.
    EXPECT_EQ(told,
              (QStringList{
                  in("#c", red(maybe + "l2")), in("#c", red(maybe + "l3")),
                  in("#c", red(maybe + "l4")), in("#c", red(maybe + "l5")),
                  in("#c", red(QStringLiteral("* 1 lines were not sent: the connection ended")))}));
    EXPECT_TRUE(context.connection().ownLines.isEmpty());
}

TEST_F(OwnLines, ALabeledLineIsSplitAsAnUnlabeledOne)
{
    // Too long for one IRC line, so it goes out in two pieces.
    const QByteArray text(700, 'w');
    capsInUse("");
    const SentLines plain = type(text.constData());
    ASSERT_EQ(plain.size(), 2u);
    capsInUse(Labels);
    // Each piece carries a label of its own. The tag must not take room from the message, or the
    // split would fall at another place and the pieces would differ from the plain ones.
    const SentLines labeled = type(text.constData());
    ASSERT_EQ(labeled.size(), plain.size());
    const QRegularExpression tagPart(QStringLiteral("^@label=[0-9a-z]{1,4} "));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        QString line = QString::fromLatin1(labeled[i]);
        ASSERT_TRUE(tagPart.match(line).hasMatch()) << labeled[i].constData();
        // remove() cuts the tag from the local string, and what is left must equal the unlabeled
        // piece byte for byte.
        EXPECT_EQ(line.remove(tagPart).toLatin1(), plain[i]);
    }
}

TEST_F(OwnLines, WithEchoButNoLabelsAMsgNoteWaitsForItsEcho)
{
    struct Case {
        const char* name;
        const char* caps;
        SentLines sent;
        QStringList shownWhenTyped;
        std::vector<QByteArray> answer;
        QStringList shownAtAnswer;
    };
    const QString note = in("#c", green(QStringLiteral("-&gt; bob: hi")));
    // The first echo is addressed to "BOB" and still finds the line sent to "bob", turning it into
    // the note. That uses the line up, so the second echo has nothing to match and opens the query
    // tab.
    const Case cases[] = {
        {"without echo-message: at once", "", {"PRIVMSG bob :hi"}, {note}, {}, {}},
        {"with echo-message: at the echo, once",
         "echo-message",
         {"PRIVMSG bob :hi"},
         {},
         // A second echo of the same (another client of a bouncer) shows as own lines do.
         {":tom!u@h PRIVMSG BOB :hi", ":tom!u@h PRIVMSG bob :hi"},
         {note, in("bob", ownLine(QStringLiteral("hi")))}},
        {"with echo-message: a refused one never shows",
         "echo-message",
         {"PRIVMSG bob :hi"},
         {},
         {":srv 401 tom bob :No such nick"},
         {in("#c", red(QStringLiteral("bob No such nick")))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capsInUse(c.caps);
        // The echo row leaves a "bob" tab behind, which would change where later lines show.
        // Closing it can also change the current tab, so "#c" is selected again before typing, and
        // the output of both steps is dropped.
        context.tabList.closeTab(QStringLiteral("bob"));
        context.tabList.selectTabByName(QStringLiteral("#c"));
        takeShown();
        EXPECT_EQ(type("/msg bob hi"), c.sent);
        EXPECT_EQ(shownInTabs(), c.shownWhenTyped);
        for (const QByteArray& answer : c.answer) {
            line(answer);
        }
        // Also checks that nothing is repeated: without echo-message the note was shown at typing,
        // and this second list must be empty.
        EXPECT_EQ(shownInTabs(), c.shownAtAnswer);
    }
}

// The two requests cover a nick without a tab and a channel whose tab is open. Neither may show a
// line, and the first may not open a query tab.
TEST_F(OwnLines, AnEchoedCtcpRequestShowsNothing)
{
    capsInUse("echo-message");
    line(":tom!u@h PRIVMSG bob :\x01"
         "PING 1234\x01");
    line(":tom!u@h PRIVMSG #c :\x01"
         "VERSION\x01");
    EXPECT_EQ(shownInTabs(), QStringList());
    EXPECT_LT(context.tabList.findTab(QStringLiteral("bob")), 0);
}

TEST(LabelTable, LabelsAreShortAndDistinctAndTheTableIsBounded)
{
    LabelTable table;
    std::vector<QByteArray> labels;
    // One more than the table holds. The text is the index, so the entry that gave way can be told
    // later: it is "0".
    for (std::size_t i = 0; i < LabelTable::MaxPending + 1; ++i) {
        labels.push_back(table.add({.tab = QStringLiteral("#c"), .text = QString::number(i)}));
    }
    EXPECT_EQ(table.size(), LabelTable::MaxPending);
    // The oldest made room for the newest.
    EXPECT_FALSE(table.isPending(QString::fromLatin1(labels.front())));
    std::set<QByteArray> distinct(labels.begin(), labels.end());
    EXPECT_EQ(distinct.size(), labels.size());
    for (const QByteArray& label : labels) {
        EXPECT_LE(label.size(), 2);
    }
    // take() hands the entry over and removes it, so a second take with the same label finds
    // nothing, and neither does a null label.
    const std::optional<OwnLine> last = table.take(QString::fromLatin1(labels.back()));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->text, QString::number(LabelTable::MaxPending));
    EXPECT_FALSE(table.take(QString::fromLatin1(labels.back())).has_value());
    EXPECT_FALSE(table.take(QString()).has_value());
    const std::vector<OwnLine> rest = table.clear();
    // Entry 0 was pushed out and the newest was taken, which leaves 1 to MaxPending - 1. clear()
    // returns them oldest first and empties the table.
    ASSERT_EQ(rest.size(), LabelTable::MaxPending - 1);
    EXPECT_EQ(rest.front().text, QStringLiteral("1"));
    EXPECT_TRUE(table.isEmpty());
}

TEST(LabelTable, AnUnlabeledLineIsFoundByItsTargetAsTheServerComparesNamesAndItsText)
{
    LabelTable table;
    const QByteArray label = table.add({.target = QStringLiteral("bob"), .text = "hi"});
    // Two entries alike except for their tab show which one is taken when both match: the older.
    table.addUnlabeled({.tab = QStringLiteral("first"), .target = "[bob]", .text = "hi"});
    table.addUnlabeled({.tab = QStringLiteral("second"), .target = "[bob]", .text = "hi"});
    EXPECT_FALSE(table.takeUnlabeled(u"bob", u"hi", CaseMapping::Rfc1459)); // labeled ones wait
    // Under Rfc1459 "{" and "[" are the same letter in two cases, so the name matches and only the
    // text "Hi" fails, as texts are compared exactly. Ascii folds just the letters A to Z, so
    // there the brackets differ. These failed lookups remove nothing.
    EXPECT_FALSE(table.takeUnlabeled(u"{bob}", u"Hi", CaseMapping::Rfc1459));
    EXPECT_FALSE(table.takeUnlabeled(u"{bob}", u"hi", CaseMapping::Ascii));
    const std::optional<OwnLine> first = table.takeUnlabeled(u"{BOB}", u"hi", CaseMapping::Rfc1459);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->tab, QStringLiteral("first"));
    // The labeled line and "second" remain.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.isPending(QString::fromLatin1(label)));
}

TEST(LabelTable, ANestedBatchAnswersTheOuterLabelAndOnlyTheOuterEndCompletesIt)
{
    LabelTable table;
    table.openBatch(u"o", u"L1", false);
    // The inner batch takes over the label of the outer one, so a line that names only "i" leads
    // to L1 without a walk through the nesting.
    table.openBatch(u"i", table.batchLabel(u"o"), true);
    table.openBatch(u"other", QString(), true); // no label: not kept
    EXPECT_EQ(table.batchLabel(u"i"), QStringLiteral("L1"));
    EXPECT_EQ(table.batchLabel(u"other"), QString());
    // The batch opened with true gives no label back when it closes, while the one opened with
    // false does. That keeps the typed line waiting until "o" ends, since its echo may still
    // follow after "i".
    EXPECT_EQ(table.closeBatch(u"i"), QString());
    EXPECT_EQ(table.closeBatch(u"o"), QStringLiteral("L1"));
    EXPECT_EQ(table.batchLabel(u"o"), QString());
    // A server that never ends its batches fills no more than the bound.
    for (std::size_t i = 0; i < LabelTable::MaxBatches + 1; ++i) {
        table.openBatch(QString::number(i), u"L", false);
    }
    // With one batch too many the oldest is dropped and the newest kept, so a later answer can
    // still be matched.
    EXPECT_EQ(table.batchLabel(u"0"), QString());
    EXPECT_EQ(table.batchLabel(QString::number(LabelTable::MaxBatches)), QStringLiteral("L"));
    // clear() forgets open batches as well as waiting lines, so a batch name from an ended
    // connection cannot lead to an old label.
    table.clear();
    EXPECT_EQ(table.batchLabel(u"1"), QString());
}

} // namespace
} // namespace tavlo
