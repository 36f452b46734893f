// What the client sends and shows once the connection negotiated the caps for history and
// echoes: ZNC's PLAY after the welcome, CHATHISTORY after the own join, and own lines shown
// at their echo (with the server's time) instead of when typed. A connected session and a
// loopback peer that reads the exact lines.

#include "irc/irc_parser.h"
#include "presentation/connected_context.h"
#include "presentation/event_dispatcher.h"
#include "presentation/history_requests.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::SentLines;

class HistorySends : public test::ConnectedContext, private EventSink {
protected:
    void SetUp() override
    {
        ConnectedContext::SetUp();
        context.ircSession.setEventSink(this, 65001);
        context.ircSession.setOwnNick(QByteArrayView("tom"));
        context.settingsRecord.Logging = true;
        context.log.setLogFolder(test::makeTempDir(QStringLiteral("logs")));
        context.tabList.openTab(QStringLiteral("#c"));
        context.tabList.selectTabByName(QStringLiteral("#c"));
        takeShown();
    }
    void TearDown() override
    {
        context.ircSession.setEventSink(nullptr, 65001);
        ConnectedContext::TearDown();
    }
    /// A server line, through the parser's rows to the dispatcher.
    void line(const QByteArray& text)
    {
        QByteArray bytes = text;
        parser.parseLine(bytes.data());
    }
    void capsInUse(const char* caps)
    {
        IrcEvent event;
        event.type = IrcEventType::CapsInUse;
        event.text = QString::fromUtf8(caps);
        dispatchEvent(context, &event);
    }
    /// The pinned clock's time less `seconds`, as a server writes it.
    QByteArray isoAgo(qint64 seconds) const
    {
        return serverTimeText(context.clock.now().addSecs(-seconds).toMSecsSinceEpoch()).toUtf8();
    }

    IrcParser parser{context.ircSession};

private:
    void deliver(IrcEvent& event) override { dispatchEvent(context, &event); }
};

TEST_F(HistorySends, AfterTheWelcomeZncIsAskedForWhatCameAfterTheNewestLoggedLine)
{
    // Two tabs logged, the newer one counts.
    line("@time=" + isoAgo(3600) + " :bob!b@h PRIVMSG #c :older");
    context.tabList.openTab(QStringLiteral("#d"));
    line("@time=" + isoAgo(600) + " :bob!b@h PRIVMSG #d :newer");
    const qint64 newest = context.clock.now().addSecs(-600).toMSecsSinceEpoch();
    struct Case {
        const char* caps;
        SentLines sent;
    };
    const Case cases[] = {
        {"server-time batch", {}},
        {"server-time batch znc.in/playback",
         {"PRIVMSG *playback :PLAY * " + QByteArray::number(newest / 1000) + '.' +
          QByteArray::number(newest % 1000).rightJustified(3, '0')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        capsInUse(c.caps);
        EXPECT_EQ(sentLines(), c.sent);
    }
    // The connection ends: so do its caps.
    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(context, &lost);
    EXPECT_TRUE(context.connection().capsInUse.isEmpty());
}

TEST_F(HistorySends, TheOwnJoinAsksForTheChannelsHistoryWhenTheServerKeepsIt)
{
    capsInUse("draft/chathistory batch server-time");
    line(":tom!u@h JOIN #new");
    EXPECT_EQ(sentLines(), (SentLines{"CHATHISTORY LATEST #new * 50"}));
    // Someone else's join asks nothing.
    line(":bob!b@h JOIN #new");
    EXPECT_EQ(sentLines(), SentLines{});
    // After a logged line, a rejoin asks for what came after it.
    line("@time=2026-03-14T08:00:00.250Z :bob!b@h PRIVMSG #new :hi");
    line(":tom!u@h JOIN #new");
    EXPECT_EQ(sentLines(),
              (SentLines{"CHATHISTORY AFTER #new timestamp=2026-03-14T08:00:00.250Z 100"}));
    // Without the cap, nothing.
    capsInUse("batch server-time");
    line(":tom!u@h JOIN #other");
    EXPECT_EQ(sentLines(), SentLines{});
}

TEST_F(HistorySends, WithEchoMessageATypedLineShowsAtItsEchoWithTheServersTime)
{
    struct Case {
        const char* name;
        const char* caps;
        const char* typed;
        QByteArray sent;
        QByteArray echo; ///< sent back by the server (empty: none)
        QStringList shownAtSend;
        QStringList shownAtEcho;
    };
    const QString own = QStringLiteral("<font color=\"blue\">tom </font><font color=\"gray\">(");
    const Case cases[] = {
        {"without echo-message: shown when sent",
         "server-time",
         "hello",
         "PRIVMSG #c :hello",
         {},
         {QStringLiteral("#c\t") + own + QStringLiteral("09:05)</font>: hello")},
         {}},
        {"with echo-message: shown at the echo, at its time",
         "server-time echo-message",
         "hello",
         "PRIVMSG #c :hello",
         "@time=2026-03-14T08:04:00.000Z;msgid=e1 :tom!u@h PRIVMSG #c :hello",
         {},
         {QStringLiteral("#c\t") + own +
          QDateTime(QDate(2026, 3, 14), QTime(8, 4), QTimeZone::utc())
              .toLocalTime()
              .toString(u"HH:mm") +
          QStringLiteral(")</font>: hello")}},
        {"a refused line never shows",
         "echo-message",
         "refused",
         "PRIVMSG #c :refused",
         ":srv 404 tom #c :Cannot send to channel",
         {},
         // The server's refusal shows in the tab the line was typed in; the line never does.
         {QStringLiteral("#c\t<font color=\"red\">#c Cannot send to channel</font>")}},
        {"an action at its echo",
         "echo-message",
         "/me waves",
         "PRIVMSG #c :\x01"
         "ACTION waves\x01",
         ":tom!u@h PRIVMSG #c :\x01"
         "ACTION waves\x01",
         {},
         {QStringLiteral("#c\t<font color=\"gray\">(09:05)</font> <font color=\"orange\">* tom "
                         "waves</font>")}},
        {"a notice at its echo",
         "echo-message",
         "/notice bob psst",
         "NOTICE bob :psst",
         ":tom!u@h NOTICE bob :psst",
         {},
         {QStringLiteral("#c\t<font color=\"blue\">--> bob </font><font color=\"gray\">(09:05)"
                         "</font>:<font color=\"maroon\"> psst</font>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capsInUse(c.caps);
        takeShown();
        (void)interpretLine(context, QString::fromUtf8(c.typed));
        EXPECT_EQ(sentLines(), SentLines{c.sent});
        QStringList shown = takeShown();
        shown.removeIf([](const QString& s) { return s.startsWith(u"System\t"); });
        EXPECT_EQ(shown, c.shownAtSend);
        if (!c.echo.isEmpty()) {
            line(c.echo);
        }
        shown = takeShown();
        shown.removeIf([](const QString& s) { return s.startsWith(u"System\t"); });
        EXPECT_EQ(shown, c.shownAtEcho);
    }
}

} // namespace
} // namespace tavlo
