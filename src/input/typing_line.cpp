#include "input/typing_line.h"

#include "platform/colour_contrast.h"
#include "platform/qt_colour.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavlo {

TypingLine::TypingLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("typingLine"));
    setFocusPolicy(Qt::NoFocus);
    // Taps go through to the bar; a long text never widens the bar's middle.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont small = font();
    small.setItalic(true);
    setFont(small);
}

void TypingLine::setText(const QString& text)
{
    if (text == m_text) {
        return; // a typer's repeated "active" changes nothing on screen
    }
    m_text = text;
    setAccessibleName(text);
    update();
}

namespace {

/// Where a narrow bar cannot hold the text whole, a font this much smaller is tried first.
constexpr qreal SmallerFont = 0.85;

/// `text` laid out in `room` x `height` with `metrics`: one line, else two (as many words as
/// fit on the first), each cut with an ellipsis where it is still too long.
QString fitText(const QString& text, const QFontMetrics& metrics, int room, int height)
{
    if (metrics.horizontalAdvance(text) <= room || height < 2 * metrics.height()) {
        return metrics.elidedText(text, Qt::ElideRight, room);
    }
    const QStringList words = text.split(u' ');
    QString first = words.front();
    qsizetype taken = 1;
    while (taken < words.size() && metrics.horizontalAdvance(first + u' ' + words[taken]) <= room) {
        first += u' ' + words[taken++];
    }
    const QString rest = words.mid(taken).join(u' ');
    return metrics.elidedText(first, Qt::ElideRight, room) + u'\n' +
           metrics.elidedText(rest, Qt::ElideRight, room);
}

} // namespace

QFont TypingLine::shownFont() const
{
    const int room = std::max(0, width() - 2 * Padding);
    if (!fitText(m_text, fontMetrics(), room, height()).contains(QChar(0x2026))) {
        return font(); // whole: no ellipsis
    }
    QFont smaller = font();
    smaller.setPointSizeF(smaller.pointSizeF() * SmallerFont);
    return smaller;
}

QString TypingLine::shownText() const
{
    const int room = std::max(0, width() - 2 * Padding);
    return fitText(m_text, QFontMetrics(shownFont()), room, height());
}

QColor TypingLine::shownColour() const
{
    // A quiet colour, lifted where it would read dim on the bar (a dark theme's grey). The
    // palette's may be see-through: it counts as it shows over the bar.
    const QPalette& colours = palette();
    const QColor quiet = colours.color(QPalette::PlaceholderText);
    const QColor ground = colours.color(QPalette::Window);
    const auto over = [&](int top, int below) {
        return unsigned((top * quiet.alpha() + below * (255 - quiet.alpha()) + 127) / 255);
    };
    const Colour shown = rgb(over(quiet.red(), ground.red()), over(quiet.green(), ground.green()),
                             over(quiet.blue(), ground.blue()));
    return toQColor(readableOn(
        shown, rgb(unsigned(ground.red()), unsigned(ground.green()), unsigned(ground.blue()))));
}

QSize TypingLine::sizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void TypingLine::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setFont(shownFont());
    painter.setPen(shownColour());
    painter.drawText(rect().adjusted(Padding, 0, -Padding, 0), Qt::AlignHCenter | Qt::AlignVCenter,
                     shownText());
}

} // namespace tavlo
