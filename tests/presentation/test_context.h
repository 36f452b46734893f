#pragma once

// A PresentationContext without a window: a real TabList whose views keep their lines, a
// real (unconnected unless the test connects it) session, and records of the timers, menu
// refreshes and connection requests.

#include "irc/irc_session.h"
#include "logging/chat_log.h"
#include "presentation/presentation_context.h"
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

/// Views whose lines the test reads by tab name.
class RecordingTabHost final : public TabListHost {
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
    void lineAddedToTab(const QString& name, const QString& markup) override
    {
        traced.append(name + QLatin1Char('\t') + markup);
    }

    /// Every line any tab was given, as "tab\tmarkup", in order.
    QStringList traced;
    int selectionChanges = 0;

private:
    std::vector<std::unique_ptr<QStringList>> m_views;
};

class TestContext final : public PresentationContext {
public:
    TestContext()
    {
        tabList.openTab(QString::fromUtf16(SystemTabName));
        tabList.selectTab(0);
        host.traced.clear();
    }

    TabList& tabs() override { return tabList; }
    Settings& settings() override { return settingsRecord; }
    IrcSession& session() override { return ircSession; }
    ConnectionState& connection() override { return state; }
    const ChatLog& chatLog() override { return log; }
    void startTimer(TimerId id, int periodMs) override { timers[id] = periodMs; }
    void stopTimer(TimerId id) override { timers.erase(id); }
    void refreshMenuState() override { ++menuRefreshes; }
    void requestConnection() override { ++connectionRequests; }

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

    RecordingTabHost host;
    TabList tabList{host};
    Settings settingsRecord;
    TrafficCounters counters;
    IrcSession ircSession{counters};
    std::atomic<bool> registered{false};
    std::atomic<bool> userDisconnected{false};
    ConnectionState state{registered, userDisconnected};
    ChatLog log;
    std::map<TimerId, int> timers;
    int menuRefreshes = 0;
    int connectionRequests = 0;
};

} // namespace tavlo::test
