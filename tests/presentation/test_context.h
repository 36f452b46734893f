#pragma once

// A PresentationContext without a window: a real TabList whose views keep their lines, a
// real (unconnected unless the test connects it) session and membership table, a pinned
// clock, and records of the timers, menu refreshes, connection requests, sounds,
// notifications and users-list updates.

#include "input/command_interpreter.h"
#include "irc/ignore_list.h"
#include "irc/irc_session.h"
#include "irc/membership_table.h"
#include "logging/chat_log.h"
#include "presentation/ctcp_limiter.h"
#include "presentation/pinned_clock.h"
#include "presentation/presentation_context.h"
#include "presentation/printer.h"
#include "presentation/recording_notification_services.h"
#include "presentation/send_queue.h"
#include "presentation/session_channels.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <QStringList>

#include <map>
#include <memory>

namespace tavlo::test {

/// A view that keeps every line it was given.
class RecordingView final : public TabView {
public:
    explicit RecordingView(QStringList* lines) : m_lines(lines) {}
    bool addLine(const QString& markup) override
    {
        m_lines->append(markup);
        return true;
    }
    void clear() override { m_lines->clear(); }
    void setShown(bool shown) override { m_shown = shown; }
    void applyChatFont() override {}
    void scrollToEnd() override {}

private:
    QStringList* m_lines;
    bool m_shown = false;
};

/// Views whose lines the test reads by tab name, and the trace of the print path.
class RecordingTabHost final : public TabListHost, public ShownLineSink {
public:
    std::unique_ptr<TabView> createTabView() override
    {
        m_views.push_back(std::make_unique<QStringList>());
        return std::make_unique<RecordingView>(m_views.back().get());
    }
    int stripTextWidth(const QString& name) override { return 6 * static_cast<int>(name.size()); }
    int maxLabelWidth() override { return 100; }
    void repaintTabStrip() override {}
    void tabSelectionChanged() override { ++selectionChanges; }
    void lineShown(const QString& name, const QString& markup) override
    {
        traced.append(name + QLatin1Char('\t') + markup);
    }

    /// Every line any tab was given, as "tab\tmarkup", in order.
    QStringList traced;
    int selectionChanges = 0;

private:
    std::vector<std::unique_ptr<QStringList>> m_views;
};

/// The parts of the world a test context owns, made before the roles that point at them.
struct TestParts {
    RecordingTabHost host;
    TabList tabList{host};
    Settings settingsRecord;
    TrafficCounters counters;
    IrcSession ircSession{counters};
    SessionChannels channelRequests{ircSession};
    std::atomic<bool> registered{false};
    std::atomic<bool> userDisconnected{false};
    ConnectionState state{registered, userDisconnected};
    /// 2026-03-14 09:05:17 local time, unless the test moves it.
    test::PinnedClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 5, 17))};
    ChatLog log{clock};
    Printer linePrinter{tabList, log, settingsRecord};
    MembershipTable membership;
    RecordingSoundPlayer sounds;
    RecordingNotifier notifications;
    CtcpLimiter ctcp;
    IgnoreList ignoreList;
    /// The send queue's clock: stands still unless the test moves it.
    std::uint32_t queueTick = 1000;
    SendQueue lineQueue{ircSession, [this] { return queueTick; }};
};

class TestContext final : public TestParts,
                          public ConnectionControl,
                          public UsersListUpdates,
                          public MessageAlerts,
                          public AfterConnectLines,
                          public PresentationContext {
public:
    TestContext()
        : PresentationContext(PresentationRoles{
              .printer = linePrinter,
              .tabs = tabList,
              .channels = channelRequests,
              .settings = settingsRecord,
              .session = ircSession,
              .connection = state,
              .members = membership,
              .control = *this,
              .alerts = *this,
              .usersWindow = *this,
              .afterConnect = *this,
              .ignores = ignoreList,
              .sendQueue = lineQueue,
          })
    {
        linePrinter.setTrace(&host);
        // Off, as `SendPace` 0 has it: the tests of the queue itself switch it on.
        lineQueue.setPace(0);
        channelRequests.attach(*this);
        tabList.openTab(QString::fromUtf16(SystemTabName));
        tabList.selectTab(0);
        host.traced.clear();
    }

    void startTimer(TimerId id, int periodMs) override { timers[id] = periodMs; }
    void stopTimer(TimerId id) override { timers.erase(id); }
    void refreshMenuState() override { ++menuRefreshes; }
    void requestConnection() override { ++connectionRequests; }
    void quitProgram(const QString& message) override { quits << message; }
    SoundPlayer& soundPlayer() override { return sounds; }
    PrivateMessageNotifier& notifier() override { return notifications; }
    bool mainWindowActive() override { return windowActive; }
    CtcpLimiter& ctcpLimiter() override { return ctcp; }
    /// No turns here: saves at once.
    void saveSettingsSoon() override
    {
        ++settingsSaves;
        settingsRecord.save();
    }
    std::size_t serverNickLength() override { return nickLength; }
    void showOwnAway(bool away) override { awayMarks.push_back(away); }
    bool usersListOpen() override { return usersListIsOpen; }
    void addUserToList(const QString& nick) override { usersList << QStringLiteral("add:") + nick; }
    void removeUserFromList(const QString& nick) override
    {
        usersList << QStringLiteral("remove:") + nick;
    }
    void renameUserInList(const QString& oldNick, const QString& newNick) override
    {
        usersList << QStringLiteral("rename:") + oldNick + u'>' + newNick;
    }
    void changeModesInList(const QString& change) override
    {
        usersList << QStringLiteral("modes:") + change;
    }
    void refreshUsersList() override { usersList << QStringLiteral("refresh"); }
    void setUserAway(const QString& nick, bool away) override
    {
        usersList << (away ? QStringLiteral("away:") : QStringLiteral("back:")) + nick;
    }
    void setUserAccount(const QString& nick, const QString& account) override
    {
        usersList << QStringLiteral("account:") + nick + u'=' + account;
    }
    void renameUserMarks(const QString& oldNick, const QString& newNick) override
    {
        userMarks << QStringLiteral("rename:") + oldNick + u'>' + newNick;
    }
    void forgetUserMarks(const QString& nick) override
    {
        userMarks << QStringLiteral("forget:") + nick;
    }
    /// As the application does: through the interpreter, the outcome left out.
    void runAfterConnectLine(const QString& line) override
    {
        (void)interpretLine(*this, line, LineSource::AfterConnect);
    }

    bool timerRunning(TimerId id) const { return timers.count(id) != 0; }
    /// Lines traced for "System" since the last call, markup only.
    QStringList takeSystemLines()
    {
        QStringList out;
        for (const QString& record : host.traced) {
            const auto tab = record.indexOf(QLatin1Char('\t'));
            if (record.left(tab) == QStringView(SystemTabName)) {
                out.append(record.mid(tab + 1));
            }
        }
        host.traced.clear();
        return out;
    }

    bool windowActive = false;
    bool usersListIsOpen = false;
    /// "add:nick", "remove:nick" and "refresh", in order (refresh also while closed).
    QStringList usersList;
    /// "rename:old>new" and "forget:nick" of the away and account marks, in order.
    QStringList userMarks;
    std::map<TimerId, int> timers;
    int menuRefreshes = 0;
    int connectionRequests = 0;
    QStringList quits; ///< the messages of "/quit", in order
    /// Times a save at the end of the turn was asked for.
    int settingsSaves = 0;
    std::size_t nickLength = 0;
    /// What the bottom bar's away mark was told, in order.
    std::vector<bool> awayMarks;
};

} // namespace tavlo::test
