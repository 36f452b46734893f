#include "input/input_box.h"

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

void InputBox::pasteLines()
{
    const QString clip = QGuiApplication::clipboard()->text();
    if (!clip.isEmpty() || hasSelectedText()) {
        insert(pastedText(clip));
    }
}

bool InputBox::askToSendLines(int count, const QString& tabName)
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("Tavlo"),
                         QStringLiteral("Send %1 lines to %2?").arg(count).arg(tabName),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("sendLinesQuestion"));
    QPushButton* send = question.addButton(QStringLiteral("Send"), QMessageBox::AcceptRole);
    question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(send);
    question.exec();
    return question.clickedButton() == send;
}

void InputBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        pasteLines();
        return;
    }
    const bool empty = text().isEmpty();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held Enter repeats; only the first press sends. Keys typed after it are the
        // user's next line and stay.
        event->accept();
        if (!event->isAutoRepeat()) {
            Q_EMIT lineEntered();
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (empty && event->modifiers() == Qt::NoModifier) {
            event->accept();
            if (event->key() == Qt::Key_Left) {
                Q_EMIT previousTabRequested();
            } else {
                Q_EMIT nextTabRequested();
            }
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        Q_EMIT scrollRequested(event->key() == Qt::Key_Up ? -InputScrollLines : InputScrollLines);
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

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
    m_hold.cancel();
    Q_EMIT holdMenuRequested(event->globalPos());
}

void InputBox::focusOutEvent(QFocusEvent* event)
{
    m_hold.cancel();
    QLineEdit::focusOutEvent(event);
}

} // namespace tavlo
