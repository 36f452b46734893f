/*
 * Draws the tab list as one row and turns mouse input into a tab selection or a menu request.
 * Measuring runs from font to metrics to label width to height, and later steps read what earlier
 * ones stored. Painting takes a fresh snapshot of the list, has the geometry code turn it into
 * ordered steps and carries them out. A left press stays pending in m_hold until it ends once, as
 * a tap or as a hold. The strip does not own the list.
 */
#include "tabs/tab_strip.h"

#include "platform/qt_colour.h"
#include "tabs/tab_list.h"
#include "tabs/tab_strip_geometry.h"

#include <QFontDatabase>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace tavlo {

namespace {

QFont stripFontFor(const QWidget* parent)
{
    QFont font = parent ? parent->font() : QFont();
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPixelSize(StripFontPixelSize);
    return font;
}

QRect toQRect(const StripBox& box)
{
    return QRect(box.left, box.top, box.width(), box.height());
}

} // namespace

// m_smallFont keeps the starting font, because measure() overwrites m_font and
// setDesktopMetrics(false) needs it back.
TabStrip::TabStrip(QWidget* parent)
    : QWidget(parent), m_font(stripFontFor(parent)), m_metrics(m_font), m_smallFont(m_font)
{
    measure(m_font);
    setFocusPolicy(Qt::NoFocus);
    // Qt then does not erase the background first, so paintEvent() must cover every pixel; the
    // plan's first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_hold, &HoldGesture::held, this, &TabStrip::holdElapsed);
}

TabStrip::~TabStrip() = default;

void TabStrip::measure(const QFont& font)
{
    m_font = font;
    m_metrics = QFontMetrics(m_font);
    setFont(m_font);
    const QString sample = QString::fromUtf16(StripSampleLabel);
    // stripTextWidth() reads m_metrics and m_labelPadding, so both must be up to date by now.
    m_maxLabelWidth = stripTextWidth(sample) + 5;
    setMinimumTabHeight(m_minimumTabHeight);
}

void TabStrip::setMinimumTabHeight(int height)
{
    m_minimumTabHeight = height;
    // The tab boxes start 2 pixels down and end at the strip height.
    m_stripHeight = std::max(m_metrics.height() + m_tabSpace, height + 2);
    setFixedHeight(m_stripHeight + 1);
    update();
}

bool TabStrip::setDesktopMetrics(bool desktop)
{
    if (desktop == m_desktop) {
        return false;
    }
    m_desktop = desktop;
    if (desktop) {
        // The font and spacing the style gives its own tab bars.
        m_labelPadding = std::max(0, style()->pixelMetric(QStyle::PM_TabBarTabHSpace) / 2 - 2);
        m_tabSpace = std::max(3, style()->pixelMetric(QStyle::PM_TabBarTabVSpace));
        measure(parentWidget() != nullptr ? parentWidget()->font() : QFont());
    } else {
        m_labelPadding = 0;
        m_tabSpace = 3;
        measure(m_smallFont);
    }
    return true;
}

void TabStrip::setTabList(TabList* list)
{
    m_tabs = list;
    update();
}

int TabStrip::stripTextWidth(const QString& text) const
{
    return m_metrics.horizontalAdvance(text) + 2 * m_labelPadding;
}

QSize TabStrip::sizeHint() const
{
    return QSize(m_maxLabelWidth * 3, m_stripHeight + 1);
}

QSize TabStrip::minimumSizeHint() const
{
    // A width of 0 lets the window be narrower than its tabs; the row then shifts to keep the
    // current one in view.
    return QSize(0, m_stripHeight + 1);
}

void TabStrip::paintEvent(QPaintEvent*)
{
    const std::vector<StripTab> tabs = m_tabs ? stripTabs(*m_tabs) : std::vector<StripTab>{};
    const QPalette& colours = palette();
    const auto colourOf = [&colours](QPalette::ColorRole role) {
        const QColor c = colours.color(role);
        return rgb(c.red(), c.green(), c.blue());
    };
    const std::vector<StripPaintStep> plan =
        stripPaintPlan(tabs, {width(), m_stripHeight},
                       stripColoursFor(colourOf(QPalette::Window), colourOf(QPalette::Base),
                                       colourOf(QPalette::Text)));
    QPainter painter(this);
    painter.setFont(m_font);
    for (const StripPaintStep& step : plan) {
        const QRect rect = toQRect(step.box);
        if (rect.isEmpty()) {
            continue;
        }
        if (step.kind == StripPaintStep::Kind::Fill) {
            painter.fillRect(rect, toQColor(step.colour));
            continue;
        }
        // The clip cuts names wider than their capped label, and restoring lifts it before the
        // next step.
        painter.save();
        painter.setClipRect(rect);
        const QRect label = rect.adjusted(m_labelPadding, 0, 0, 0);
        painter.setPen(toQColor(step.colour));
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_tabs->tabAt(step.tab).name);
        painter.restore();
    }
}

void TabStrip::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        // Drops a left press still pending, so its release does not select a tab as well.
        cancelPress();
        Q_EMIT holdMenuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_hold.press(event->position().toPoint(), event->globalPosition().toPoint());
}

void TabStrip::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // A press that moves is no hold: it is the tap it started as.
    if (m_hold.move(event->position().toPoint())) {
        tap();
    }
}

void TabStrip::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Not pending means the press already ended as a tap by moving or as a hold, so it is not
    // counted twice.
    if (event->button() == Qt::LeftButton && m_hold.isPending()) {
        tap();
    }
}

void TabStrip::hideEvent(QHideEvent* event)
{
    // A press left pending could otherwise elapse and ask for a menu over a hidden strip.
    cancelPress();
    QWidget::hideEvent(event);
}

void TabStrip::tap()
{
    cancelPress();
    if (!m_tabs) {
        return;
    }
    // The position is read after cancel(), so HoldGesture has to keep it beyond that call. It is
    // where the press began, not where the pointer is now.
    const int index = stripHitTest(stripTabs(*m_tabs), width(), m_hold.pressPos().x());
    if (index >= 0 && m_tabs->selectTab(index)) {
        Q_EMIT tabTapped(index);
    }
}

void TabStrip::holdElapsed(QPoint globalPos)
{
    // Ended before the signal, so that a release arriving while the menu is open finds nothing
    // pending.
    cancelPress();
    Q_EMIT holdMenuRequested(globalPos);
}

void TabStrip::cancelPress()
{
    m_hold.cancel();
}

} // namespace tavlo
