#pragma once

// One tab's chat view on screen: a read-only, word-wrapping, scrolling widget over a
// ChatViewModel. The model decides; this widget turns its outcomes into repaints, scroll-bar
// updates and signals, and forwards the pointer and the scroll bar to it. UI thread only.

#include "chatview/chat_view_model.h"
#include "chatview/qt_line_painter.h"
#include "chatview/qt_text_measurer.h"
#include "platform/hold_gesture.h"
#include "tabs/tab_view.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QTimer>
#include <QWidget>

class QAction;
class QMenu;
class QScrollBar;

namespace tavlo {
class FindBar;
}

namespace tavlo {

class Settings;

class ChatView final : public QWidget, public TabView {
    Q_OBJECT

public:
    /// Wheel rotation that makes one three-line step (one notch of a common wheel).
    static constexpr int WheelStep = 120;

    /// A view in `parent`, with the font of the chat font settings and the switches and drag
    /// state every view shares. Both must outlive the view.
    ChatView(ChatViewShared& shared, const Settings& settings, QWidget* parent = nullptr);
    ~ChatView() override;

    bool addLine(const QString& markup) override;
    void clear() override;
    void setShown(bool shown) override;
    void applyChatFont() override;
    void scrollToEnd() override;

    /// Three lines towards earlier text (the wheel; Ctrl+Up in the input box).
    void scrollLinesUp();
    /// Three lines towards later text (the wheel; Ctrl+Down in the input box).
    void scrollLinesDown();
    /// One of the scrolling commands the input box's keys ask for (lines, pages, top, end).
    void scroll(ScrollCommand command) { runCommand(command); }

    const ChatViewModel& model() const { return m_model; }
    QScrollBar* scrollBar() const { return m_bar; }
    /// True while a resize or font change waits for the view to be shown.
    bool remeasurePending() const { return m_remeasurePending; }
    /// Paints since the view was made (for tests of when it paints).
    int paintCount() const { return m_paintCount; }

    /// The plain text of the selection (lines joined with LF); empty when none.
    QString selectedText() const { return m_model.selectedText(); }
    /// Puts the selection on the clipboard; false when nothing is selected.
    bool copySelection();
    /// Selects the whole of stored line `line`.
    void selectLine(qsizetype line);
    /// Actions the hold menu shows after the view's own (the tab's actions, "Click to Copy").
    void setHoldMenuActions(const QList<QAction*>& actions) { m_trailingActions = actions; }
    /// Builds the hold menu for a press at `localPos` (shown by the hold and the right button).
    QMenu* holdMenu(QPoint localPos);
    /// Opens the find bar over the text (Ctrl+F).
    void openFindBar();
    FindBar* findBar() const { return m_findBar; }

Q_SIGNALS:
    /// The view scrolled to its very end (posted, at most one pending per view).
    void reachedEnd(tavlo::ChatView* view);
    /// Click to copy: a word and one space, for the input box.
    void copyWord(const QString& text);
    /// Press-and-hold or the right button: the tap-and-hold menu, at `globalPos`.
    void holdMenuRequested(const QPoint& globalPos);
    /// The middle button: the X selection, for the input box.
    void pasteToInput(const QString& text);
    /// A click on a channel name, after the user agreed to join it.
    void joinRequested(const QString& channel);
    /// A click on the nick a message line starts with.
    void nickClicked(const QString& nick, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize clientSize() const;
    void layoutScrollBar();
    void remeasureNow();
    void setPage(int page);
    /// Runs a scroll's outcome: the bar, a paint (at once or with the next frame), the end
    /// report.
    void applyScroll(const ScrollOutcome& outcome, bool paintNow);
    void runCommand(ScrollCommand command, int thumb = 0);
    void postReachedEnd();
    void onBarAction(int action);
    void onFlingTick();
    void onHold(QPoint globalPos);
    /// Ends this view's drag and any fling without flinging (hidden, grab lost, menu).
    void endDrag();
    std::optional<TextPosition> positionAt(QPoint pos, ChatViewModel::Hit hit);
    /// Selection by the pointer: a press, a move, the word or the line.
    void selectFrom(QPoint pos);
    void selectTo(QPoint pos);
    void selectWordAt(QPoint pos);
    void selectLineAt(QPoint pos);
    /// The selection changed: repaint and offer it as the X selection.
    void selectionChanged();
    /// A click that did not drag: follows a link, a channel or the line's nick.
    bool followAt(QPoint pos, QPoint globalPos);
    void openLink(const QString& url);
    void askToJoin(const QString& channel);
    void updateMarkColours();
    void search(const QString& text);
    void stepMatch(bool next);
    void showFindResult();

    ChatViewShared& m_shared;
    const Settings& m_settings;
    QtTextMeasurer m_measurer;
    ChatViewModel m_model;
    QScrollBar* m_bar;
    QTimer m_flingTimer;    ///< the fling's timer (id 1587 of the original window)
    HoldGesture m_hold;     ///< the left press, in view coordinates
    bool m_pressed = false; ///< the left button is down in this view: the drag is ours
    bool m_remeasurePending = false;
    bool m_reachedEndPosted = false;
    int m_wheelRemainder = 0;
    int m_paintCount = 0;
    bool m_selecting = false;  ///< the left button drags a selection, not the text
    bool m_selectNext = false; ///< "Select…" was chosen: the next touch drag selects
    bool m_moved = false;      ///< the press moved past the drag distance
    QPoint m_pressPos;
    QElapsedTimer m_doubleClicked; ///< a third click soon after a double click picks the line
    QPoint m_doubleClickPos;
    MarkColours m_markColours;
    QMenu* m_menu = nullptr;
    QList<QAction*> m_trailingActions;
    FindBar* m_findBar = nullptr; ///< made on first use
};

} // namespace tavlo
