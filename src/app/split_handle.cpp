/*
 * Turns a left-button drag on a narrow strip into signals and resizes nothing itself. A press sets
 * m_dragging, moves report the pointer while it is set, and the left release clears it and emits
 * released().
 */
#include "app/split_handle.h"

#include <QMouseEvent>
#include <QPainter>

namespace tavlo {

SplitHandle::SplitHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("usersListHandle"));
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
    // Qt then does not clear the background first, so paintEvent() must fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SplitHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // A rule down the middle shows where to take hold.
    painter.fillRect(QRect(width() / 2, 0, 1, height()), palette().color(QPalette::Mid));
}

void SplitHandle::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_dragging = event->button() == Qt::LeftButton;
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (m_dragging && parentWidget() != nullptr) {
        // Parent coordinates stay steady while the handle itself is moved by the drag; its own
        // would shift with it.
        Q_EMIT dragged(mapToParent(event->position().toPoint()).x());
    }
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        Q_EMIT released();
    }
}

} // namespace tavlo
