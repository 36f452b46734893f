#pragma once

// A tab host and views that record what the tab list asks of them, for the list's tests.
// Views report their own destruction, so a test can tell a moved view from a fresh one.

#include "tabs/tab_list.h"
#include "tabs/tab_view.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tavlo::test {

class RecordingHost;

class RecordingView : public TabView {
public:
    RecordingView(RecordingHost& host, int id);
    ~RecordingView() override;

    bool addLine(const QString& markup) override
    {
        lines.push_back(markup);
        return nearEnd;
    }
    void clear() override
    {
        lines.clear();
        ++clears;
    }
    void setShown(bool value) override { shown = value; }
    void applyChatFont() override { ++fontChanges; }
    void scrollToEnd() override { ++scrollsToEnd; }

    const int id;
    QStringList lines;
    bool nearEnd = true; ///< what addLine answers
    bool shown = false;
    int clears = 0;
    int fontChanges = 0;
    int scrollsToEnd = 0;

private:
    RecordingHost& host_;
};

class RecordingHost : public TabListHost {
public:
    /// Text is 6 pixels a character wide; labels at most 60 pixels.
    static constexpr int CharWidth = 6;
    static constexpr int MaxLabel = 60;

    std::unique_ptr<TabView> createTabView() override
    {
        ++viewsCreated;
        if (!makeViews) {
            return nullptr;
        }
        const int id = nextId++;
        alive.insert(id);
        return std::make_unique<RecordingView>(*this, id);
    }
    int stripTextWidth(const QString& name) override
    {
        return static_cast<int>(name.size()) * charWidth;
    }
    int maxLabelWidth() override { return MaxLabel; }
    void repaintTabStrip() override { ++repaints; }
    void tabSelectionChanged() override { ++selectionChanges; }
    void tabTopicChanged(const QString& name) override { topicChanges << name; }

    int charWidth = CharWidth; ///< what stripTextWidth measures a character as
    QStringList topicChanges;
    bool makeViews = true;
    int viewsCreated = 0;
    int nextId = 1;
    std::set<int> alive;
    int repaints = 0;
    int selectionChanges = 0;
};

inline RecordingView::RecordingView(RecordingHost& host, int id) : id(id), host_(host) {}

inline RecordingView::~RecordingView()
{
    host_.alive.erase(id);
}

/// The recording view of the tab at `index`, or null.
inline RecordingView* viewAt(const TabList& list, int index)
{
    return static_cast<RecordingView*>(list.tabAt(index).view.get());
}

} // namespace tavlo::test
