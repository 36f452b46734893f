/*
 * Keeps the open tabs packed in slots 0 to m_count - 1 and finds them by name under the current
 * case mapping. Selection is stored twice: as a flag in each tab, which the name, topic and
 * closing calls read, and as m_currentIndex, which currentView() and the seen marks read. Opening
 * and closing do not bring the two in line, so a caller follows them with a select call. The host
 * creates views, measures labels and repaints; a watcher, if set, hears of tabs that come and go.
 */
#include "tabs/tab_list.h"

#include <algorithm>
#include <utility>

namespace tavlo {

namespace {

bool sameName(const QString& a, const QString& b, CaseMapping mapping)
{
    // Every line looks its tab up by name: the exact match and a different length (case
    // folding keeps the length) answer without folding each letter.
    if (a.size() != b.size()) {
        return false;
    }
    return a == b || tavlo::sameName(QStringView(a), QStringView(b), mapping);
}

} // namespace

TabList::TabList(TabListHost& host) : m_host(host) {}

TabList::~TabList() = default;

Tab& TabList::slot(int index)
{
    return m_slots[static_cast<std::size_t>(index)];
}

// Sets the new tab's flag without clearing the old one or moving m_currentIndex. Until the caller
// selects, two tabs can be flagged, and firstCurrent() answers with the lower index, the tab that
// was current before.
bool TabList::openTab(const QString& name)
{
    // An empty name would look like a free slot and could never be closed.
    if (m_count >= MaxTabs || name.isEmpty() || findTab(name) >= 0) {
        return false;
    }
    Tab& tab = slot(m_count);
    tab.isCurrent = true;
    tab.hasNewText = false;
    tab.activity = TabActivity::None;
    tab.leftChannel = false;
    tab.presence = TabPresence::Unknown;
    tab.awayText.clear();
    tab.name = name;
    // stripPaintPlan() starts the text 2 pixels inside the box, so the 4 extra leave 2 on either
    // side: a text of 30 gets a label of 34, unless the host's maximum is smaller.
    tab.labelWidth = std::min(m_host.stripTextWidth(name) + 4, m_host.maxLabelWidth());
    tab.topic.clear();
    tab.view = m_host.createTabView();
    // Counted before the host and the watcher are called, so a lookup from either already finds
    // the new tab.
    ++m_count;
    m_host.repaintTabStrip();
    if (m_watcher != nullptr) {
        m_watcher->tabOpened(name);
    }
    return true;
}

bool TabList::openBackgroundTab(const QString& name, bool marksUnseen)
{
    if (!openTab(name)) {
        return false;
    }
    // openTab() appends, so the new tab is in the last used slot. Taking its flag back leaves the
    // earlier selection as it was, and m_currentIndex was never touched.
    Tab& tab = slot(m_count - 1);
    tab.isCurrent = false;
    tab.hasNewText = marksUnseen;
    // Events is the lowest level that shows, so the first real message can still raise it.
    tab.activity = marksUnseen ? TabActivity::Events : TabActivity::None;
    if (tab.view) {
        tab.view->setShown(false);
    }
    return true;
}

bool TabList::closeTab(const QString& name)
{
    const int index = findTab(name);
    // "System" stays for the whole session, whatever a server's PART or 442 names.
    if (index < 0 || slot(index).name == QStringView(SystemTabName)) {
        return false;
    }
    // Copied before the shift below overwrites the slot; the watcher gets the spelling the tab was
    // opened with.
    const QString closed = slot(index).name;
    slot(index).view.reset();
    // Moving hands each view to its new slot without recreating it. With 4 tabs and index 1
    // closed, slots 2 and 3 move to 1 and 2, and slot 3 is reset. Indexes and Tab pointers held
    // from before may now mean another tab.
    for (int i = index; i + 1 < m_count; ++i) {
        slot(i) = std::move(slot(i + 1));
    }
    slot(m_count - 1) = Tab{};
    --m_count;
    if (m_watcher != nullptr) {
        m_watcher->tabClosed(closed);
    }
    return true;
}

// Hides the other views before showing the chosen one, and updates flags and index before calling
// the host, so that tabSelectionChanged() can already read the new selection.
bool TabList::selectTab(int index)
{
    if (index < 0 || index >= m_count) {
        return false;
    }
    for (int i = 0; i < m_count; ++i) {
        Tab& tab = slot(i);
        tab.isCurrent = false;
        if (tab.view && i != index) {
            tab.view->setShown(false);
        }
    }
    Tab& tab = slot(index);
    tab.isCurrent = true;
    tab.hasNewText = false;
    tab.activity = TabActivity::None;
    m_currentIndex = index;
    m_host.repaintTabStrip();
    if (tab.view) {
        tab.view->setShown(true);
    }
    m_host.tabSelectionChanged();
    return true;
}

bool TabList::selectTabByName(const QString& name)
{
    bool matched = false;
    for (int i = 0; i < m_count; ++i) {
        Tab& tab = slot(i);
        // Names are unique, but only the first match is made current all the same.
        if (!matched && sameName(tab.name, name, m_caseMapping)) {
            matched = true;
            tab.isCurrent = true;
            tab.hasNewText = false;
            tab.activity = TabActivity::None;
            m_currentIndex = i;
        } else {
            tab.isCurrent = false;
            if (tab.view) {
                tab.view->setShown(false);
            }
        }
    }
    // Without a match every view has been hidden, m_currentIndex keeps its old value and the host
    // hears of no selection change, just a repaint.
    if (matched) {
        if (TabView* view = slot(m_currentIndex).view.get()) {
            view->setShown(true);
        }
        m_host.tabSelectionChanged();
    }
    m_host.repaintTabStrip();
    return true;
}

int TabList::firstCurrent() const
{
    for (int i = 0; i < m_count; ++i) {
        if (tabAt(i).isCurrent) {
            return i;
        }
    }
    return -1;
}

void TabList::selectPreviousTab()
{
    const int current = firstCurrent();
    // At the first tab, or with none current (-1), nothing happens: the selection does not wrap
    // around.
    if (current >= 1) {
        selectTab(current - 1);
    }
}

void TabList::selectNextTab()
{
    const int current = firstCurrent();
    if (current >= 0 && current + 1 < m_count) {
        selectTab(current + 1);
    }
}

// The returned pointer leads into the slot array, so it holds for this tab only until a close
// shifts the slots.
const Tab* TabList::addLineToTab(const QString& name, const QString& markup, TabActivity level,
                                 bool marksUnseen)
{
    const int index = findTab(name);
    if (index < 0) {
        return nullptr;
    }
    Tab& tab = slot(index);
    // The view reports whether it stands near its end. If not, the user has scrolled up and may
    // miss the line even in the current tab. A tab without a view counts as near its end.
    const bool nearEnd = tab.view ? tab.view->addLine(markup) : true;
    if (marksUnseen && (!tab.isCurrent || !nearEnd)) {
        // A flood into a hidden tab repaints the strip only when its label changes colour.
        const bool raised = level > tab.activity;
        if (raised) {
            tab.activity = level;
        }
        if (!tab.hasNewText || raised || !nearEnd) {
            tab.hasNewText = true;
            m_host.repaintTabStrip();
        }
    }
    return &tab;
}

bool TabList::setTabPresence(const QString& name, TabPresence presence)
{
    const int index = findTab(name);
    if (index < 0) {
        return false;
    }
    Tab& tab = slot(index);
    // Repeated reports of the same state cost no repaint, yet still return true because the tab
    // exists.
    if (tab.presence != presence) {
        tab.presence = presence;
        m_host.repaintTabStrip();
    }
    return true;
}

QString TabList::tabAwayText(const QString& name) const
{
    const int index = findTab(name);
    return index >= 0 ? tabAt(index).awayText : QString();
}

void TabList::setTabAwayText(const QString& name, const QString& text)
{
    const int index = findTab(name);
    if (index >= 0) {
        slot(index).awayText = text;
    }
}

QString TabList::currentTabName() const
{
    const int current = firstCurrent();
    return current >= 0 ? tabAt(current).name : QString();
}

QString TabList::tabNameAt(int index) const
{
    return index >= 0 && index < m_count ? tabAt(index).name : QString();
}

// The lowest index wins if a later setCaseMapping() makes two open names equal, as open tabs are
// not compared again.
int TabList::findTab(const QString& name) const
{
    for (int i = 0; i < m_count; ++i) {
        if (sameName(tabAt(i).name, name, m_caseMapping)) {
            return i;
        }
    }
    return -1;
}

bool TabList::isTabLeft(const QString& name) const
{
    const int index = findTab(name);
    // False also covers a name without a tab.
    return index >= 0 && tabAt(index).leftChannel;
}

void TabList::setTabLeft(const QString& name, bool value)
{
    const int index = findTab(name);
    if (index >= 0) {
        slot(index).leftChannel = value;
    }
}

void TabList::clearCurrentTab()
{
    for (int i = 0; i < m_count; ++i) {
        Tab& tab = slot(i);
        // Goes by the flag and not by m_currentIndex, so nothing is cleared when no tab is
        // current.
        if (tab.isCurrent && tab.view) {
            tab.view->clear();
        }
    }
}

void TabList::closeCurrentTab(TabChannels& channels)
{
    const QString name = currentTabName();
    if (name.isEmpty() || name == QStringView(SystemTabName)) {
        return;
    }
    // A joined channel closes when the server echoes the PART.
    if (channels.isChannel(name) && !isTabLeft(name) && channels.partChannel(name)) {
        return;
    }
    closeTab(name);
    // closeTab() removed the flagged tab and selected no other; this returns to the first one.
    selectTab(0);
}

void TabList::rejoinTabs(TabChannels& channels)
{
    // Query tabs stay as they are: a nick sent as JOIN only earns "No such channel".
    for (int i = 1; i < m_count; ++i) {
        if (channels.isChannel(tabAt(i).name)) {
            channels.joinChannel(tabAt(i).name);
        }
    }
}

void TabList::markCurrentTabSeen()
{
    // The index can lie past the end after the last tab was closed or all were destroyed.
    if (m_currentIndex >= m_count) {
        return;
    }
    Tab& tab = slot(m_currentIndex);
    if (tab.hasNewText) {
        tab.hasNewText = false;
        tab.activity = TabActivity::None;
        m_host.repaintTabStrip();
    }
}

void TabList::markCurrentTabSeen(const TabView* sender)
{
    // currentView() can be null as well, and without the first test a null sender would match it.
    if (sender != nullptr && sender == currentView()) {
        markCurrentTabSeen();
    }
}

void TabList::applyChatFont()
{
    for (int i = 0; i < m_count; ++i) {
        if (TabView* view = slot(i).view.get()) {
            view->applyChatFont();
        }
    }
}

void TabList::remeasureLabels()
{
    for (int i = 0; i < m_count; ++i) {
        Tab& tab = slot(i);
        tab.labelWidth = std::min(m_host.stripTextWidth(tab.name) + 4, m_host.maxLabelWidth());
    }
    m_host.repaintTabStrip();
}

bool TabList::setTopic(const QString& name, const QString& topic)
{
    const int index = findTab(name);
    if (index < 0) {
        return false;
    }
    Tab& tab = slot(index);
    if (tab.topic != topic) {
        tab.topic = topic;
        // Passes the name as stored, which may differ in case from the argument.
        m_host.tabTopicChanged(tab.name);
    }
    return true;
}

QString TabList::currentTopic() const
{
    const int index = firstCurrent();
    return index < 0 ? QString() : tabAt(index).topic;
}

void TabList::destroyAllTabs()
{
    for (Tab& tab : m_slots) {
        tab = Tab{};
    }
    // m_currentIndex stays, but with a count of 0 currentView() returns null.
    m_count = 0;
}

TabView* TabList::currentView() const
{
    // With 3 tabs and index 2 current, closing that tab leaves count 2 and index 2: null until the
    // next selection.
    return m_currentIndex < m_count ? tabAt(m_currentIndex).view.get() : nullptr;
}

} // namespace tavlo
