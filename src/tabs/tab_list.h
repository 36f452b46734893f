#pragma once

// The open tabs: "System" first, then channels ("#...") and queries (a nick), in the order
// they were opened, each with its own chat view. Window-free: views come from the host.
// UI thread only. The list owns the views: a host whose views are child widgets calls
// destroyAllTabs() before its children are deleted.

#include "irc/case_mapping.h"
#include "tabs/tab_activity.h"
#include "tabs/tab_view.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace tavlo {

/// Most tabs at once, "System" included.
inline constexpr int MaxTabs = 10;
/// The exact, case-sensitive name of the system tab.
inline constexpr const char16_t* SystemTabName = u"System";

/// Whether a query's nick is online, as MONITOR tells; Unknown until it does.
enum class TabPresence : std::uint8_t { Unknown, Online, Offline };

/// One slot of the tab list.
struct Tab {
    QString name;            ///< as spelled when opened; empty in a free slot
    bool isCurrent = false;  ///< the current tab
    bool hasNewText = false; ///< text arrived the user has not seen (coloured label)
    TabActivity activity = TabActivity::None; ///< the most that arrived unseen
    bool leftChannel = false;                 ///< the user was kicked from this channel
    int labelWidth = 0;                       ///< strip label width in pixels
    QString topic;                            ///< a channel's topic as plain text; empty for none
    TabPresence presence = TabPresence::Unknown; ///< a query's nick online or not
    QString awayText;                            ///< the away text this query last showed (301)
    std::unique_ptr<TabView> view;               ///< none in a free slot
};

/// What the tab list asks of whoever holds the connection: it sends no protocol line itself.
/// UI thread only.
class TabChannels {
public:
    virtual ~TabChannels() = default;
    /// Whether `name` is a channel by the connection's channel types.
    virtual bool isChannel(const QString& name) = 0;
    /// Asks the server to part `channel`; false when there is no connection to ask.
    virtual bool partChannel(const QString& channel) = 0;
    /// Asks the server to join the tab `name` (every tab after "System" is asked for).
    virtual void joinChannel(const QString& name) = 0;
};

/// Told of every tab that opens or closes, whoever opened or closed it (not of the tabs
/// destroyAllTabs() ends with the window). UI thread only.
class TabWatcher {
public:
    virtual ~TabWatcher() = default;
    virtual void tabOpened(const QString& name) = 0;
    virtual void tabClosed(const QString& name) = 0;
};

class TabList {
public:
    explicit TabList(TabListHost& host);
    ~TabList();
    TabList(const TabList&) = delete;
    TabList& operator=(const TabList&) = delete;

    /// Appends a tab with a new view; false when MaxTabs exist, the name is empty or taken
    /// (case-insensitively). The caller selects it.
    bool openTab(const QString& name);
    /// openTab, leaving the current tab as it is: the new tab waits with its unseen mark
    /// (none when it opens for history sent again).
    bool openBackgroundTab(const QString& name, bool marksUnseen = true);
    /// Removes the first tab with the name and destroys its view; later tabs move down.
    /// Changes no current flag: the caller selects a tab next. "System" is never closed.
    bool closeTab(const QString& name);
    /// Makes the tab at `index` current; false when index >= count.
    bool selectTab(int index);
    /// Makes the named tab current; a name without a tab leaves none current. Always true.
    bool selectTabByName(const QString& name);
    void selectPreviousTab();
    void selectNextTab();
    /// Appends a markup line to the named tab and returns that tab; null (line dropped) when
    /// it has no tab. Lines come through the print path, which logs and traces them too.
    /// A line the user does not see raises the tab's activity to `level`; without
    /// `marksUnseen` (history sent again) the line leaves the unseen mark alone.
    const Tab* addLineToTab(const QString& name, const QString& markup,
                            TabActivity level = TabActivity::Message, bool marksUnseen = true);

    /// The first tab with isCurrent set; empty when none.
    QString currentTabName() const;
    /// Empty when index >= count.
    QString tabNameAt(int index) const;
    /// Index of the named tab, or -1.
    int findTab(const QString& name) const;
    /// Who is told of tabs opening and closing (null: nobody); it must outlive its calls.
    void setWatcher(TabWatcher* watcher) { m_watcher = watcher; }
    /// How names are compared: as the server compares them (its CASEMAPPING).
    void setCaseMapping(CaseMapping mapping) { m_caseMapping = mapping; }
    CaseMapping caseMapping() const { return m_caseMapping; }
    bool isTabLeft(const QString& name) const;
    /// Sets the online mark of the named tab (the strip shows it); false without such a tab.
    bool setTabPresence(const QString& name, TabPresence presence);
    /// The away text the named tab last showed; empty when none or without such a tab.
    QString tabAwayText(const QString& name) const;
    void setTabAwayText(const QString& name, const QString& text);
    void setTabLeft(const QString& name, bool value);

    /// "Clear Current Tab": empties the current tab's view (the caller prints the notice).
    void clearCurrentTab();
    /// "Close Current Tab": a joined channel is parted (closed by the server's echo), any
    /// other tab but "System" is closed at once.
    void closeCurrentTab(TabChannels& channels);
    /// Asks to join every tab after the first.
    void rejoinTabs(TabChannels& channels);
    /// Clears the unseen mark of the tab at currentIndex.
    void markCurrentTabSeen();
    /// The same, when `sender` is the current tab's view: a hidden view that reached its end
    /// says nothing about what the user has seen.
    void markCurrentTabSeen(const TabView* sender);
    /// Every view rebuilds its font.
    void applyChatFont();
    /// Measures every label again (the strip's font changed).
    void remeasureLabels();
    /// Keeps `topic` (plain text) as the named tab's topic; false when it has no tab.
    bool setTopic(const QString& name, const QString& topic);
    /// The current tab's topic; empty when it has none.
    QString currentTopic() const;
    /// Destroys every view; count becomes 0.
    void destroyAllTabs();

    int count() const { return m_count; }
    int currentIndex() const { return m_currentIndex; }
    /// Slot `index` (0 <= index < MaxTabs).
    const Tab& tabAt(int index) const { return m_slots[static_cast<std::size_t>(index)]; }
    /// The view of the tab at currentIndex, or null.
    TabView* currentView() const;

private:
    CaseMapping m_caseMapping = DefaultCaseMapping;
    Tab& slot(int index);
    /// The first tab with isCurrent set, or -1.
    int firstCurrent() const;

    TabListHost& m_host;
    TabWatcher* m_watcher = nullptr;
    std::array<Tab, MaxTabs> m_slots;
    int m_count = 0;
    int m_currentIndex = 0;
};

} // namespace tavlo
