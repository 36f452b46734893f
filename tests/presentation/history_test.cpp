// Server time, history batches and message ids driven from whole server lines through the
// real parser and the dispatcher: the tab lines' stamps, the dimmed history, what rings and
// what is logged, once, in the file of the month the line was said in, also after a restart.

#include "irc/server_time.h"
#include "presentation/history_requests.h"
#include "presentation/line_rig.h"
#include "support/qstring_printer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::LineRig;

QString stampOf(const QDateTime& local)
{
    return local.toString(QStringLiteral("HH:mm"));
}

TEST(ServerTimeLinesTest, TheLineShowsAndLogsTheTimeItWasSaidInItsMonthsFile)
{
    struct Case {
        const char* name;
        qint64 secondsAgo;         ///< of the time tag; the line's own time unless `now`
        const char* tag = nullptr; ///< a tag value instead
        bool now = false;          ///< the line counts as said now
    };
    const Case cases[] = {
        {"an hour ago", 3600},
        {"yesterday", 86400},
        {"four months ago", 120 * 86400},
        {"last year", 400 * 86400},
        {"malformed", 0, "2026-03-14T99:00:00.000Z", true},
        {"no zone", 0, "2026-03-14T01:00:00.000", true},
        {"ten minutes ahead", -600, nullptr, true},
        {"thirty seconds ahead", -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRig rig;
        rig.openTabs({"#c"}, "#c");
        const QString time = c.tag ? QString::fromUtf8(c.tag) : rig.isoAgo(c.secondsAgo);
        rig.line(("@time=" + time.toUtf8() + " :bob!b@h PRIVMSG #c :hello").constData());
        const QDateTime now = rig.context.clock.now();
        const QDateTime said = c.now ? now : now.addSecs(-c.secondsAgo);
        const QString stamp = said.date() == now.date()
                                  ? stampOf(said)
                                  : said.toString(QStringLiteral("dd.MM ")) + stampOf(said);
        EXPECT_EQ(rig.takeTab(QStringLiteral("#c")),
                  QStringList{QStringLiteral("<font color=\"blue\">bob </font><font "
                                             "color=\"gray\">(") +
                              stamp + QStringLiteral(")</font>: hello")});
        // The log line keeps its HH:MM form; the month picks the file.
        const QString file =
            QStringLiteral("#c") + said.toString(QStringLiteral("-MM-yy")) + QStringLiteral(".txt");
        EXPECT_EQ(rig.allLogLines(), QStringList{file + QStringLiteral("\tbob (") + stampOf(said) +
                                                 QStringLiteral("): hello")});
    }
}

TEST(HistoryLinesTest, HistoryIsDimmedSilentAndLeavesTabsUnmarkedAndUnselected)
{
    LineRig rig;
    rig.openTabs({"#c", "#other"}, "#other");
    rig.context.windowActive = false;
    rig.line("@time=2026-03-14T01:00:00.000Z :irc.test BATCH +h1 chathistory #c");
    rig.lineAt(7200, QStringLiteral("batch=h1 :bob!b@h PRIVMSG #c :\x02old\x02 \x03") +
                         QStringLiteral("4news"));
    rig.lineAt(7100, QStringLiteral("batch=h1 :bob!b@h PRIVMSG #c :\x01"
                                    "ACTION waves\x01"));
    rig.lineAt(7000, QStringLiteral("batch=h1 :carol!c@h PRIVMSG tom :while you were out"));
    rig.line(":irc.test BATCH -h1");

    const QStringList lines = rig.takeLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    for (const QString& record : lines) {
        SCOPED_TRACE(record.toStdString());
        const QString markup = record.section(u'\t', 1);
        EXPECT_TRUE(markup.startsWith(QStringLiteral("<font color=\"gray\">")));
        // Every colour inside is the dim one: nick, stamp, action and IRC colour alike.
        const QRegularExpression colour(QStringLiteral("color=\"([^\"]*)\""));
        for (auto it = colour.globalMatch(markup); it.hasNext();) {
            EXPECT_EQ(it.next().captured(1), QStringLiteral("gray"));
        }
    }
    EXPECT_TRUE(lines[0].contains(u"old"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("carol\t"))) << lines[2].toStdString();
    EXPECT_TRUE(rig.context.sounds.requests.isEmpty())
        << rig.context.sounds.requests.join(u',').toStdString();
    EXPECT_TRUE(rig.context.notifications.requests.isEmpty());
    EXPECT_FALSE(rig.tab("#c").hasNewText);
    // The query opened by history waits in the background without a mark.
    ASSERT_GE(rig.context.tabList.findTab(QStringLiteral("carol")), 0);
    EXPECT_FALSE(rig.tab("carol").hasNewText);
    EXPECT_FALSE(rig.tab("carol").isCurrent);
    EXPECT_EQ(rig.context.tabList.currentTabName(), QStringLiteral("#other"));

    // After the batch, the same kind of line is live again: it rings and marks.
    rig.line("@batch=h1 :bob!b@h PRIVMSG #c :live");
    EXPECT_EQ(rig.context.sounds.requests.size(), 1);
    EXPECT_TRUE(rig.tab("#c").hasNewText);
    EXPECT_FALSE(rig.takeTab(QStringLiteral("#c"))
                     .front()
                     .startsWith(QStringLiteral("<font color=\"gray\">")));
}

TEST(HistoryLinesTest, NothingIsLoggedTwiceAcrossReplaysReconnectsAndARestart)
{
    const QString marks = test::makeTempDir(QStringLiteral("marks")) + QStringLiteral("/m.txt");
    QString logDir;
    // Three lines in one second, as a busy channel has them, then one more.
    const auto replay = [](LineRig& rig, int count) {
        rig.line(":irc.test BATCH +r chathistory #c");
        const char* texts[] = {"one", "two", "three", "four"};
        for (int i = 0; i < count; ++i) {
            const qint64 ago = i < 3 ? 600 : 300;
            rig.lineAt(ago, QStringLiteral("batch=r;msgid=m%1 :bob!b@h PRIVMSG #c :%2")
                                .arg(i)
                                .arg(QString::fromUtf8(texts[i])));
        }
        rig.line(":irc.test BATCH -r");
    };
    {
        LineRig rig;
        rig.context.linePrinter.history().marks().setFile(marks);
        logDir = rig.logDir;
        rig.openTabs({"#c"}, "#c");
        replay(rig, 3);
        EXPECT_EQ(rig.allLogLines().size(), 3) << rig.allLogLines().join(u'\n').toStdString();
        // The connection falls; the next one replays what was said, and one line more.
        IrcEvent lost;
        lost.type = IrcEventType::ConnectionLost;
        dispatchEvent(rig.context, &lost);
        rig.context.tabList.clearCurrentTab();
        rig.takeLines();
        replay(rig, 4);
        // Shown again in the cleared tab (the ids were shown there already: not twice).
        EXPECT_EQ(rig.takeTab(QStringLiteral("#c")).size(), 1);
        const QStringList logged = rig.allLogLines();
        ASSERT_EQ(logged.size(), 4) << logged.join(u'\n').toStdString();
        EXPECT_TRUE(logged[3].endsWith(u": four"));
        rig.context.linePrinter.history().marks().save();
    }
    {
        // A restart: a fresh program reads the marks; the bouncer replays all four.
        LineRig rig;
        rig.context.log.setLogFolder(logDir);
        rig.context.linePrinter.history().marks().setFile(marks);
        rig.openTabs({"#c"}, "#c");
        replay(rig, 4);
        EXPECT_EQ(rig.takeTab(QStringLiteral("#c")).size(), 4); // shown: a new window
        EXPECT_EQ(rig.allLogLines().size(), 4);                 // but not logged again
        // A live line is logged as ever.
        rig.line(":bob!b@h PRIVMSG #c :now");
        EXPECT_EQ(rig.allLogLines().size(), 5);
    }
}

TEST(HistoryLinesTest, AnOlderMarksFilesLowerCaseKeyStillKeepsItsTabFromLoggingTwice)
{
    // Written before names were folded as the server folds them: "#Tavlo[1]" lower-cased.
    const QString marks = test::makeTempDir(QStringLiteral("marks")) + QStringLiteral("/m.txt");
    LineRig rig;
    const QString server = rig.context.settings().activeServer().Server.toLower();
    const qint64 markMs = rig.context.clock.now().addSecs(-300).toMSecsSinceEpoch();
    {
        QFile file(marks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Tavlo log marks 2\n" +
                   QUrl::toPercentEncoding(server + QStringLiteral("\x1f#tavlo[1]")) + ' ' +
                   QByteArray::number(markMs) + " %00 %00\n");
    }
    rig.context.linePrinter.history().marks().setFile(marks);
    rig.openTabs({"#Tavlo[1]"}, "#Tavlo[1]");
    // The server spells the channel its own way; under rfc1459 it is the same one.
    rig.line(":irc.test BATCH +r chathistory #TAVLO{1}");
    rig.lineAt(600, QStringLiteral("batch=r :bob!b@h PRIVMSG #TAVLO{1} :logged before"));
    rig.lineAt(100, QStringLiteral("batch=r :bob!b@h PRIVMSG #TAVLO{1} :said since"));
    rig.line(":irc.test BATCH -r");
    EXPECT_EQ(rig.takeTab(QStringLiteral("#Tavlo[1]")).size(), 2);
    const QStringList logged = rig.allLogLines();
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged[0].endsWith(u": said since"));
    // The mark moved to the folded key, and the file says so from now on.
    LogMarks& kept = rig.context.linePrinter.history().marks();
    EXPECT_FALSE(kept.all().contains(server + QStringLiteral("\x1f#tavlo[1]")));
    EXPECT_GT(kept.mark(server + QStringLiteral("\x1f#tavlo{1}")).timeMs, markMs);
}

TEST(HistoryLinesTest, AMessageIdShowsOncePerTabInABoundedMemory)
{
    LineRig rig;
    rig.openTabs({"#c", "#d"}, "#c");
    rig.line("@msgid=abc :bob!b@h PRIVMSG #c :first");
    rig.line("@msgid=abc :bob!b@h PRIVMSG #c :first");
    rig.line(":irc.test BATCH +b chathistory #c");
    rig.line("@batch=b;msgid=abc :bob!b@h PRIVMSG #c :first");
    rig.line(":irc.test BATCH -b");
    // Another tab has ids of its own.
    rig.line("@msgid=abc :bob!b@h PRIVMSG #d :first");
    EXPECT_EQ(rig.takeTab(QStringLiteral("#c")).size(), 1);
    EXPECT_EQ(rig.allLogLines().size(), 2);
    for (int i = 0; i < LineHistory::MaxIdsPerTab; ++i) {
        rig.line(QStringLiteral("@msgid=n%1 :bob!b@h PRIVMSG #c :x").arg(i).toUtf8().constData());
    }
    rig.takeLines();
    // Long forgotten by now, so it shows again.
    rig.line("@msgid=abc :bob!b@h PRIVMSG #c :first");
    EXPECT_EQ(rig.takeTab(QStringLiteral("#c")).size(), 1);
}

TEST(HistoryLinesTest, NestedAndUnendedBatchesAreBoundedAndEndWithTheConnection)
{
    LineRig rig;
    rig.openTabs({"#c"}, "#c");
    rig.line(":irc.test BATCH +outer chathistory #c");
    rig.line("@batch=outer :irc.test BATCH +inner draft/event-playback");
    rig.line("@batch=inner :bob!b@h PRIVMSG #c :nested");
    // Never ended, and many more begun: the lines still show.
    for (int i = 0; i < 100; ++i) {
        rig.line(QStringLiteral(":irc.test BATCH +x%1 netsplit").arg(i).toUtf8().constData());
    }
    rig.line("@batch=x99 :bob!b@h PRIVMSG #c :in a plain batch");
    QStringList lines = rig.takeTab(QStringLiteral("#c"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<font color=\"gray\">")));
    EXPECT_FALSE(lines[1].startsWith(QStringLiteral("<font color=\"gray\">")));
    EXPECT_LE(rig.context.linePrinter.history().batches().openCount(),
              BatchTracker::MaxOpenBatches);

    rig.line(":irc.test BATCH +open chathistory #c");
    rig.line("@batch=open :bob!b@h PRIVMSG #c :before the end");
    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(rig.context, &lost);
    rig.line("@batch=open :bob!b@h PRIVMSG #c :after the end");
    lines = rig.takeTab(QStringLiteral("#c"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<font color=\"gray\">")));
    EXPECT_FALSE(lines[1].startsWith(QStringLiteral("<font color=\"gray\">")));
    EXPECT_EQ(rig.context.linePrinter.history().batches().openCount(), 0);
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

using test::LineRig;

TEST(OwnLinesTest, AnOwnMessageFromAnotherClientShowsInItsTargetsTab)
{
    struct Case {
        const char* name;
        const char* line;
        QStringList shown; ///< "tab\tmarkup"
    };
    const QString own = QStringLiteral("<font color=\"blue\">tom </font><font color=\"gray\">(");
    const QString stamp = QStringLiteral("09:05)</font>");
    const Case cases[] = {
        {"a query not open yet",
         ":tom!t@h PRIVMSG bob :hi there",
         {QStringLiteral("bob\t") + own + stamp + QStringLiteral(": hi there")}},
        {"an action to an open query, the own nick in another case",
         ":TOM!t@h PRIVMSG carol :\x01"
         "ACTION waves\x01",
         {QStringLiteral("carol\t<font color=\"gray\">(") + stamp +
          QStringLiteral(" <font color=\"orange\">* TOM waves</font>")}},
        {"a channel",
         ":tom!t@h PRIVMSG #c :hello all",
         {QStringLiteral("#c\t") + own + stamp + QStringLiteral(": hello all")}},
        {"someone else's message to another nick stays where it was",
         ":dan!d@h PRIVMSG bob :psst",
         {QStringLiteral("System\t<font color=\"green\">dan:psst</font>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRig rig;
        rig.openTabs({"#c", "carol"}, "#c");
        rig.line(c.line);
        EXPECT_EQ(rig.takeLines(), c.shown);
        EXPECT_EQ(rig.context.tabList.currentTabName(), QStringLiteral("#c"));
        EXPECT_TRUE(rig.context.notifications.requests.isEmpty());
        // Nothing rings for the own line; someone else's message rings as ever.
        EXPECT_EQ(rig.context.sounds.requests.isEmpty(),
                  QByteArray(c.line).startsWith(":tom") || QByteArray(c.line).startsWith(":TOM"));
        if (c.shown.front().startsWith(u"bob")) {
            ASSERT_GE(rig.context.tabList.findTab(QStringLiteral("bob")), 0);
            EXPECT_FALSE(rig.tab("bob").isCurrent); // opened in the background
        }
    }
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

TEST(HistoryRequestsTest, AskForWhatCameAfterTheNewestLoggedMessage)
{
    const std::int64_t t =
        QDateTime(QDate(2026, 11, 3), QTime(14, 5, 9, 7), QTimeZone::utc()).toMSecsSinceEpoch();
    struct Case {
        const char* name;
        QString line;
        const char* expected;
    };
    const Case cases[] = {
        {"playback after a mark", playbackRequest({t, QStringLiteral("x")}),
         "PRIVMSG *playback :PLAY * 1793714709.007"},
        {"playback without one", playbackRequest({}), "PRIVMSG *playback :PLAY * 0.000"},
        {"history after a mark", chatHistoryRequest(QStringLiteral("#c"), {t, QString()}),
         "CHATHISTORY AFTER #c timestamp=2026-11-03T14:05:09.007Z 100"},
        {"a channel new to us", chatHistoryRequest(QStringLiteral("#new"), {}),
         "CHATHISTORY LATEST #new * 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, QString::fromUtf8(c.expected));
    }
    // The time text reads back as the same time.
    EXPECT_EQ(parseServerTime(serverTimeText(t)), t);
}

} // namespace
} // namespace tavlo
