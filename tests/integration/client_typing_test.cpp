// The whole client in this process against a loopback peer whose users type: "bob is typing"
// between the bar's buttons under the input box for the current tab only, the wording for two
// and more, what ends it early, and its going 6 s after the last "active"; the layout never
// moves for it, and the setting turns it off.

#include "app/app.h"
#include "app/main_window.h"
#include "input/typing_line.h"
#include "integration/loopback_client.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

class ClientTypingTest : public test::LoopbackClientTest {
protected:
    void SetUp() override
    {
        startClient(QStringLiteral("tavlotest"), {}, 200);
        app->connect();
        acceptRegistration();
        send(":srv 001 tavlotest :Welcome\r\n"
             ":tavlotest!t@h JOIN :#c\r\n"
             ":srv 353 tavlotest = #c :tavlotest bob carol dave\r\n"
             ":srv 366 tavlotest #c :End of /NAMES list.\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->tabs().currentTabName() == "#c"; }, WaitMs));
        line = app->window()->typingLine();
        ASSERT_NE(line, nullptr);
    }

    void send(const QByteArray& lines) { ASSERT_TRUE(peer->send(lines)); }

    /// Sends `lines` and waits until the typing line says `text`.
    bool shows(const QByteArray& lines, const QString& text)
    {
        if (!lines.isEmpty() && !peer->send(lines)) {
            return false;
        }
        const bool shown = QTest::qWaitFor([&] { return line->text() == text; }, WaitMs);
        EXPECT_EQ(line->text(), text);
        return shown;
    }

    /// Sends `lines` and a notice after them, and waits until the notice shows: whatever
    /// the lines did is done then.
    void sendAndSettle(const QByteArray& lines)
    {
        static int round = 0;
        const QByteArray mark = "settled " + QByteArray::number(++round);
        send(lines + ":srv NOTICE tavlotest :" + mark + "\r\n");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile file(trace);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(mark);
            },
            WaitMs));
    }

    TypingLine* line = nullptr;
};

TEST_F(ClientTypingTest, WhoTypesShowsUnderTheInputBoxOfTheirTabOnly)
{
    MainWindow& window = *app->window();
    EXPECT_EQ(line->text(), QString());
    const WindowLayout before = window.currentLayout();
    QList<QRect> buttons;
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        buttons << button->geometry();
    }

    ASSERT_TRUE(shows("@+typing=active :bob!b@h TAGMSG #c\r\n", QStringLiteral("bob is typing")));
    // In the bar between its buttons, under the input box; nothing else moved for it.
    const QRect bar = window.currentLayout().bar;
    const QRect at(line->mapTo(&window, QPoint(0, 0)), line->size());
    EXPECT_TRUE(bar.contains(at)) << at.x() << "," << at.y() << " in bar at " << bar.y();
    EXPECT_GE(at.top(), window.currentLayout().input.bottom());
    EXPECT_FALSE(line->shownText().isEmpty());
    EXPECT_EQ(window.currentLayout().view, before.view);
    EXPECT_EQ(window.currentLayout().input, before.input);
    QList<QRect> buttonsNow;
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        buttonsNow << button->geometry();
    }
    EXPECT_EQ(buttonsNow, buttons);

    ASSERT_TRUE(shows("@+typing=active :carol!c@h TAGMSG #c\r\n",
                      QStringLiteral("bob and carol are typing")));
    ASSERT_TRUE(
        shows("@+typing=active :dave!d@h TAGMSG #c\r\n", QStringLiteral("3 people are typing")));
    ASSERT_TRUE(
        shows(":carol!c@h PRIVMSG #c :said it\r\n", QStringLiteral("bob and dave are typing")));
    ASSERT_TRUE(shows("@+typing=done :dave!d@h TAGMSG #c\r\n", QStringLiteral("bob is typing")));
    ASSERT_TRUE(shows(":bob!b@h NICK :bobby\r\n", QStringLiteral("bobby is typing")));

    // Another tab shows its own typers: none in System.
    app->tabs().selectTab(0);
    EXPECT_EQ(line->text(), QString());
    app->tabs().selectTabByName(QStringLiteral("#c"));
    EXPECT_EQ(line->text(), QStringLiteral("bobby is typing"));
    ASSERT_TRUE(shows(":bobby!b@h QUIT :gone\r\n", QString()));

    // Typing to the user opens no query tab.
    const int tabs = app->tabs().count();
    sendAndSettle("@+typing=active :eve!e@h TAGMSG tavlotest\r\n");
    EXPECT_EQ(app->tabs().count(), tabs);
    EXPECT_EQ(line->text(), QString());
}

TEST_F(ClientTypingTest, ANoticeGoesSixSecondsAfterTheLastActive)
{
    QElapsedTimer sinceActive;
    sinceActive.start();
    ASSERT_TRUE(shows("@+typing=active :bob!b@h TAGMSG #c\r\n", QStringLiteral("bob is typing")));
    // Still typing 3 s on: the next "active" moves the end.
    QTest::qWait(3000);
    EXPECT_EQ(line->text(), QStringLiteral("bob is typing"));
    sinceActive.restart();
    sendAndSettle("@+typing=active :bob!b@h TAGMSG #c\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->text().isEmpty(); }, 9000));
    EXPECT_GE(sinceActive.elapsed(), qint64(TypingShownMs) - 200);
    EXPECT_LE(sinceActive.elapsed(), qint64(TypingShownMs) + 2000);
}

TEST_F(ClientTypingTest, TheSettingTurnsItOff)
{
    ASSERT_TRUE(shows("@+typing=active :bob!b@h TAGMSG #c\r\n", QStringLiteral("bob is typing")));
    app->settings().TypingNotices = false;
    app->showTyping(); // as after Preferences
    EXPECT_EQ(line->text(), QString());
    sendAndSettle("@+typing=active :carol!c@h TAGMSG #c\r\n");
    EXPECT_EQ(line->text(), QString());
}

} // namespace
} // namespace tavlo
