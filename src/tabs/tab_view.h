#pragma once

// What a tab needs of its chat view, and of the window that owns the tabs. The tab list is
// window-free: the chat view widget implements TabView, the main window TabListHost, and the
// tests use their own.

#include <QString>

#include <memory>

namespace tavlo {

/// One tab's chat view, as the tab list uses it. UI thread only.
class TabView {
public:
    virtual ~TabView() = default;
    /// Appends a markup line; true when the user was reading the end of the text (fewer than
    /// three rows lay below the visible area before the line came), so a long wrapped line
    /// does not count as scrolled back.
    virtual bool addLine(const QString& markup) = 0;
    /// Removes every line.
    virtual void clear() = 0;
    /// Shows or hides the view (only the current tab's view is shown). A hidden view may put
    /// off re-measuring after a resize until it is shown.
    virtual void setShown(bool shown) = 0;
    /// Rebuilds the view's font from the chat font settings and re-measures its lines.
    virtual void applyChatFont() = 0;
    /// Scrolls to the end of the text.
    virtual void scrollToEnd() = 0;
};

/// What the tab list asks of its owner. UI thread only.
class TabListHost {
public:
    virtual ~TabListHost() = default;
    /// A new, empty, hidden view for a tab being opened, laid out where the views lie (the
    /// select that follows shows it). Null counts as a view that is always at its end.
    virtual std::unique_ptr<TabView> createTabView() = 0;
    /// The width of `name` in the strip font (the label is that plus 4, at most the widest).
    virtual int stripTextWidth(const QString& name) = 0;
    /// The widest label a tab may have (the strip's measure).
    virtual int maxLabelWidth() = 0;
    /// The strip's contents changed; repaint it soon.
    virtual void repaintTabStrip() = 0;
    /// A select operation ran: refresh the menu state and the users list.
    virtual void tabSelectionChanged() = 0;
    /// The named tab's topic changed (a host that shows topics shows it again).
    virtual void tabTopicChanged(const QString& name) { (void)name; }
};

} // namespace tavlo
