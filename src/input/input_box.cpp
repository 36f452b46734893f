/*
 * Turns keys, mouse presses and edit commands in the input line into edits or into signals for the
 * window to act on. A key press is tried first as copy or paste, then against a table of keys, and
 * goes to the line edit when neither claims it. Sending, recalling history, scrolling and changing
 * tabs are only signalled; completion and pasting change the text here. The completer keeps its
 * state from one Tab to the next, so other keys have to reset it. A held press and a context menu
 * event both end in the same menu signal.
 */
#include "input/input_box.h"

#include "catalogue/catalogue.h"
#include "input/command_ids.h"
#include "input/input_history.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tavlo {

InputBox::InputBox(QWidget* parent) : QLineEdit(parent)
{
    // No limit of its own: the line is cut when it is sent.
    setMaxLength(32767);
    connect(&m_hold, &HoldGesture::held, this, &InputBox::holdMenuRequested);
}

// With "bc" selected in "abc" the range is 1 to 3. Without a selection both ends are the cursor
// position, because the line edit itself would report -1 for them.
InputEditState InputBox::editState() const
{
    InputEditState state;
    state.canUndo = isUndoAvailable();
    state.length = static_cast<int>(text().size());
    if (hasSelectedText()) {
        state.selectionStart = selectionStart();
        state.selectionEnd = selectionEnd();
    } else {
        state.selectionStart = state.selectionEnd = cursorPosition();
    }
    return state;
}

// False means the number is no edit command and the caller still has to deal with it; true does
// not say that the text changed.
bool InputBox::runEditCommand(int number)
{
    switch (number) {
    case Cmd::Undo:
        undo();
        return true;
    case Cmd::Cut:
        cut();
        return true;
    case Cmd::Copy:
        copy();
        return true;
    case Cmd::PasteText:
        pasteLines();
        return true;
    case Cmd::Delete:
        // Inserting nothing removes the selected text; without a selection the text stays as it
        // is.
        insert(QString());
        return true;
    case Cmd::SelectAll:
        selectAll();
        return true;
    default:
        return false;
    }
}

void InputBox::insertText(const QString& text)
{
    insert(text);
}

// The clipboard text passes through pastedText before it is inserted, which the line edit's own
// paste would skip. An empty clipboard stops here only when nothing is selected, since insert()
// also replaces a selection.
void InputBox::pasteLines()
{
    const QString clip = QGuiApplication::clipboard()->text();
    if (!clip.isEmpty() || hasSelectedText()) {
        insert(pastedText(clip));
    }
}

// Blocks until the user answers. Enter means send, as that button is the default; Cancel, Escape
// or closing the window gives false, because only a click on the send button counts as consent.
bool InputBox::askToSendLines(int count, const QString& tabName)
{
    QMessageBox question(QMessageBox::Question, catalogue::text(Msg::MainWindowTitle),
                         catalogue::format(Msg::SendLinesQuestion, {count, tabName}),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("sendLinesQuestion"));
    QPushButton* send =
        question.addButton(catalogue::text(Msg::SendLinesButton), QMessageBox::AcceptRole);
    question.addButton(QMessageBox::Cancel)->setText(catalogue::text(Msg::ButtonCancel));
    question.setDefaultButton(send);
    question.exec();
    return question.clickedButton() == send;
}

namespace {

/// What a key does in the box.
enum class BoxKey {
    Send,
    PreviousTabWhenEmpty,
    NextTabWhenEmpty,
    RecallOlder,
    RecallNewer,
    Scroll,
    CompleteNext,
    CompletePrevious,
};

/// One key of the box: the key, the modifiers it needs (ignored when `anyModifiers`), what
/// it does, and the scroll of a Scroll key. Keys not here are the line edit's.
struct BoxKeyRow {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool anyModifiers;
    BoxKey action;
    // Read only for rows whose action is Scroll; the others leave the default.
    ScrollCommand scroll = ScrollCommand::ToEnd;
};

// Searched from the top, and the first match wins. Modifiers must match exactly unless the row
// ignores them: Up recalls, Ctrl+Up scrolls, and Shift+Up has no row and goes to the line edit.
// Shift+Tab has two rows because it can arrive as Backtab or as Tab with Shift.
constexpr BoxKeyRow BoxKeys[] = {
    {Qt::Key_Return, Qt::NoModifier, true, BoxKey::Send},
    {Qt::Key_Enter, Qt::NoModifier, true, BoxKey::Send},
    {Qt::Key_Left, Qt::NoModifier, false, BoxKey::PreviousTabWhenEmpty},
    {Qt::Key_Right, Qt::NoModifier, false, BoxKey::NextTabWhenEmpty},
    {Qt::Key_Up, Qt::NoModifier, false, BoxKey::RecallOlder},
    {Qt::Key_Down, Qt::NoModifier, false, BoxKey::RecallNewer},
    {Qt::Key_Up, Qt::ControlModifier, false, BoxKey::Scroll, ScrollCommand::ThreeLinesUp},
    {Qt::Key_Down, Qt::ControlModifier, false, BoxKey::Scroll, ScrollCommand::ThreeLinesDown},
    {Qt::Key_PageUp, Qt::NoModifier, false, BoxKey::Scroll, ScrollCommand::BarPageUp},
    {Qt::Key_PageDown, Qt::NoModifier, false, BoxKey::Scroll, ScrollCommand::BarPageDown},
    {Qt::Key_Home, Qt::ControlModifier, false, BoxKey::Scroll, ScrollCommand::ToTop},
    {Qt::Key_End, Qt::ControlModifier, false, BoxKey::Scroll, ScrollCommand::ToEnd},
    {Qt::Key_Tab, Qt::NoModifier, false, BoxKey::CompleteNext},
    {Qt::Key_Backtab, Qt::ShiftModifier, false, BoxKey::CompletePrevious},
    {Qt::Key_Tab, Qt::ShiftModifier, false, BoxKey::CompletePrevious},
};

// Arrow keys on the keypad carry the keypad flag, so without the mask a plain keypad Up would not
// equal the row's NoModifier.
const BoxKeyRow* findBoxKey(const QKeyEvent& event)
{
    // The keypad's flag is no modifier a user chooses.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    for (const BoxKeyRow& row : BoxKeys) {
        if (row.key == event.key() && (row.anyModifiers || row.modifiers == modifiers)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

void InputBox::setCompletionSources(std::function<CompletionSources()> sources)
{
    // The function is stored, not its result: completeWord calls it at each completion, so the
    // candidates are those of that moment.
    m_sources = std::move(sources);
}

// A step of 1 goes to the next candidate and -1 to the previous one. Without a source, or when the
// completer has nothing to offer, text and caret stay as they are.
void InputBox::completeWord(int step)
{
    if (!m_sources) {
        return;
    }
    const std::optional<CompletedText> done =
        m_completer.complete(text(), cursorPosition(), step, m_sources());
    if (done) {
        // Through the selection so that Undo takes the completion back.
        selectAll();
        insert(done->text);
        // Has to follow insert(), which leaves the caret at the end of the new text.
        setCursorPosition(static_cast<int>(done->cursor));
    }
}

// The base class would use Tab to move the focus before keyPressEvent saw it, so both keys are
// passed on directly and reported as handled.
bool InputBox::event(QEvent* event)
{
    // Tab and Shift+Tab are completion, not a move of the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void InputBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && !hasSelectedText()) {
        // Nothing selected here: the view's selection is what the user means to copy.
        event->accept();
        Q_EMIT copyRequested();
        return;
    }
    // Caught before the line edit sees it, so that the shortcut pastes the same way as the menu
    // command.
    if (event->matches(QKeySequence::Paste)) {
        m_completer.reset();
        event->accept();
        pasteLines();
        return;
    }
    const BoxKeyRow* row = findBoxKey(*event);
    const bool empty = text().isEmpty();
    if (row == nullptr ||
        (row->action != BoxKey::CompleteNext && row->action != BoxKey::CompletePrevious)) {
        // Shift is itself a key press that comes before Shift+Tab. Resetting on it would end the
        // completion run just as the user steps back through it.
        if (event->key() != Qt::Key_Shift) {
            m_completer.reset();
        }
    }
    if (row != nullptr) {
        switch (row->action) {
        case BoxKey::Send:
            // A held Enter repeats; only the first press sends. Keys typed after it are the
            // user's next line and stay.
            event->accept();
            if (!event->isAutoRepeat()) {
                Q_EMIT lineEntered();
            }
            return;
        case BoxKey::PreviousTabWhenEmpty:
        case BoxKey::NextTabWhenEmpty:
            if (!empty) {
                // Leaves the switch for the line edit's handler below, so in a box with text the
                // arrow moves the caret.
                break;
            }
            event->accept();
            if (row->action == BoxKey::PreviousTabWhenEmpty) {
                Q_EMIT previousTabRequested();
            } else {
                Q_EMIT nextTabRequested();
            }
            return;
        case BoxKey::RecallOlder:
        case BoxKey::RecallNewer:
            event->accept();
            // -1 asks for an older line, 1 for a newer one.
            Q_EMIT recallRequested(row->action == BoxKey::RecallOlder ? -1 : 1);
            return;
        case BoxKey::Scroll:
            event->accept();
            Q_EMIT scrollRequested(row->scroll);
            return;
        case BoxKey::CompleteNext:
        case BoxKey::CompletePrevious:
            event->accept();
            completeWord(row->action == BoxKey::CompleteNext ? 1 : -1);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// Only the left button starts a hold. The hold gets both the position in the box and the one on
// the screen.
void InputBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_hold.press(event->position().toPoint(), event->globalPosition().toPoint());
    }
    QLineEdit::mousePressEvent(event); // the caret goes where the press is
}

void InputBox::mouseMoveEvent(QMouseEvent* event)
{
    // A press that moves selects text: it is no hold.
    m_hold.move(event->position().toPoint());
    QLineEdit::mouseMoveEvent(event);
}

void InputBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_hold.release();
    }
    QLineEdit::mouseReleaseEvent(event);
}

void InputBox::contextMenuEvent(QContextMenuEvent* event)
{
    // The program's own "Edit" menu instead of the toolkit's.
    event->accept();
    // Ends a hold still in progress, so that one gesture does not ask for the menu twice.
    m_hold.cancel();
    Q_EMIT holdMenuRequested(event->globalPos());
}

// Once the focus has left the box, a press begun here no longer counts as a hold.
void InputBox::focusOutEvent(QFocusEvent* event)
{
    m_hold.cancel();
    QLineEdit::focusOutEvent(event);
}

} // namespace tavlo
