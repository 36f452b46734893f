#include "tabs/topic_line.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace tavlo {

TopicLine::TopicLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("topicLine"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TopicLine::setTopic(const QString& topic)
{
    if (topic == m_topic) {
        return;
    }
    m_topic = topic;
    // As rich text the tip wraps to the screen instead of running off it in one line.
    setToolTip(m_topic.isEmpty() ? QString() : wholeText());
    update();
}

QString TopicLine::wholeText() const
{
    return QStringLiteral("<p>") + m_topic.toHtmlEscaped() + QStringLiteral("</p>");
}

QString TopicLine::shownText() const
{
    return fontMetrics().elidedText(m_topic, Qt::ElideRight, std::max(0, width() - 2 * Padding));
}

int TopicLine::lineHeight() const
{
    return fontMetrics().height() + 2 * Padding;
}

QSize TopicLine::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 40, lineHeight());
}

void TopicLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // A rule under the line parts it from the chat.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect().adjusted(Padding, 0, -Padding, -1),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void TopicLine::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TopicLine::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A finger cannot hover: a tap shows the whole text. Shown on the release, since a tip
    // goes away at the next press or release.
    if (!m_topic.isEmpty() && rect().contains(event->position().toPoint())) {
        QToolTip::showText(mapToGlobal(QPoint(0, height())), wholeText(), this);
    }
}

} // namespace tavlo
