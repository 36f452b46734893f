#pragma once

// The one-line input box under the chat view. Enter sends the line (held down, it sends
// once); a pasted text keeps its line breaks (shown as blanks) and is sent line by line; the left
// and right arrows switch tabs while the box is empty; up and down recall the tab's sent
// lines; Ctrl+Up/Down, PageUp/PageDown and Ctrl+Home/End scroll the current view;
// press-and-hold or the right button asks for the "Edit" menu. Everything else is a plain line
// edit. It forwards, the App decides. UI thread only.

#include "chatview/scroll_arithmetic.h"
#include "input/tab_completion.h"
#include "platform/hold_gesture.h"

#include <QLineEdit>
#include <QPoint>

#include <functional>

namespace tavlo {

/// What the "Edit" menu's states read from the box.
struct InputEditState {
    bool canUndo = false;
    int selectionStart = 0; ///< equal to selectionEnd when nothing is selected
    int selectionEnd = 0;
    int length = 0;
};

class InputBox final : public QLineEdit {
    Q_OBJECT
public:
    /// Press-and-hold this long without moving asks for the "Edit" menu.
    static constexpr int HoldMs = HoldGesture::IntervalMs;

    explicit InputBox(QWidget* parent = nullptr);

    InputEditState editState() const;
    /// Carries out an "Edit" command (Undo, Cut, Copy, Paste, Delete, Select All); false for
    /// any other number.
    bool runEditCommand(int number);
    /// Puts `text` in place of the selection, undo allowed (menus, macros, colour picker).
    void insertText(const QString& text);
    /// The clipboard's text in place of the selection, its lines kept (each is sent as its
    /// own line) and one trailing line break dropped.
    void pasteLines();
    /// Where Tab finds its candidates (read at each Tab); without it Tab does nothing.
    void setCompletionSources(std::function<CompletionSources()> sources);
    /// Asks "Send N lines to TAB?" in a modal dialog whose default is Send; true for Send.
    bool askToSendLines(int count, const QString& tabName);

Q_SIGNALS:
    /// Enter was pressed (not by auto-repeat).
    void lineEntered();
    void previousTabRequested();
    void nextTabRequested();
    /// The current view is to scroll (Ctrl+Up/Down, PageUp/PageDown, Ctrl+Home/End).
    void scrollRequested(ScrollCommand command);
    /// Up (-1: an older line) or Down (1: a newer one) asks for a sent line of the tab.
    void recallRequested(int step);
    /// Press-and-hold or the right button at `globalPos`.
    void holdMenuRequested(QPoint globalPos);
    /// Ctrl+C with nothing selected here: the chat view's selection is what to copy.
    void copyRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// Tab (1) or Shift+Tab (-1): completes the word before the caret.
    void completeWord(int step);

    HoldGesture m_hold;
    TabCompleter m_completer;
    std::function<CompletionSources()> m_sources;
};

} // namespace tavlo
