/*
 * Builds the row of search field, count label and three buttons, and turns typing, clicks and keys
 * into signals; it does no searching itself. Whoever listens to searchChanged is expected to
 * search and hand the result back through setCountText(). Opening and closing share the remembered
 * focus widget, so the keyboard can go back where it came from.
 */
#include "chatview/find_bar.h"

#include "catalogue/catalogue.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace tavlo {
namespace {

QToolButton* makeButton(QWidget* parent, const QString& text, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    // Without focus, a click leaves the keyboard in the text field, so Enter and Escape go on
    // working there.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FindBar::FindBar(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    m_edit->setObjectName(QStringLiteral("findText"));
    m_edit->setPlaceholderText(catalogue::text(Msg::FindHint));
    m_edit->installEventFilter(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    QToolButton* previous =
        makeButton(this, QStringLiteral("\u25b2"), QStringLiteral("findPrevious"));
    QToolButton* next = makeButton(this, QStringLiteral("\u25bc"), QStringLiteral("findNext"));
    QToolButton* done = makeButton(this, QStringLiteral("\u2715"), QStringLiteral("findClose"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_count);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    connect(m_edit, &QLineEdit::textChanged, this, &FindBar::searchChanged);
    connect(previous, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(next, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(done, &QToolButton::clicked, this, &FindBar::close);
    // An explicit hide keeps the bar from appearing together with its parent; only open() shows
    // it.
    hide();
}

void FindBar::open()
{
    // Opening an already visible bar keeps the first remembered widget. The field itself is never
    // remembered, since close() would then give focus to a hidden widget.
    if (!isVisible()) {
        QWidget* focused = QApplication::focusWidget();
        m_returnFocus = focused != m_edit ? focused : nullptr;
    }
    show();
    raise();
    m_edit->selectAll();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    // The kept text has not changed, so textChanged stays silent and the search has to be
    // announced here.
    if (!m_edit->text().isEmpty()) {
        Q_EMIT searchChanged(m_edit->text());
    }
}

void FindBar::close()
{
    if (!isVisible()) {
        return;
    }
    hide();
    // The QPointer is null if the widget was destroyed while the bar was open.
    if (m_returnFocus) {
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT closed();
}

QString FindBar::countText() const
{
    return m_count->text();
}

void FindBar::setCountText(const QString& text)
{
    m_count->setText(text);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Testing only the Shift bit also works for the keypad's Enter, which carries a
            // modifier of its own.
            if ((key->modifiers() & Qt::ShiftModifier) != 0) {
                Q_EMIT previousRequested();
            } else {
                Q_EMIT nextRequested();
            }
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlo
