#include "chatview/chat_view.h"

#include "chatview/qt_line_painter.h"
#include "settings/settings.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <array>

namespace tavlo {
namespace {

/// A hit test records where words go without drawing them again: the screen shows them.
class NoDrawing final : public LinePainter {
public:
    void drawWord(const PlacedWord&) override {}
};

ChatFont chatFontOf(const Settings& settings)
{
    // Out-of-range values (also those beyond int) select the fallbacks.
    return chatFont(int(settings.ff), int(settings.fs));
}

/// The scroll bar's actions, as scrolling commands; the rest are ignored.
struct BarAction {
    QAbstractSlider::SliderAction action;
    ScrollCommand command;
};
constexpr std::array<BarAction, 5> BarActions = {{
    {QAbstractSlider::SliderSingleStepSub, ScrollCommand::BarLineUp},
    {QAbstractSlider::SliderSingleStepAdd, ScrollCommand::BarLineDown},
    {QAbstractSlider::SliderPageStepSub, ScrollCommand::BarPageUp},
    {QAbstractSlider::SliderPageStepAdd, ScrollCommand::BarPageDown},
    {QAbstractSlider::SliderMove, ScrollCommand::BarThumbTrack},
}};

} // namespace

ChatView::ChatView(ChatViewShared& shared, const Settings& settings, QWidget* parent)
    : QWidget(parent), m_shared(shared), m_settings(settings), m_measurer(chatFontOf(settings)),
      m_bar(new QScrollBar(Qt::Vertical, this))
{
    setFocusPolicy(Qt::NoFocus);
    // Moves without a button tell the view that a release it never saw (a popup took it)
    // ended its drag.
    setMouseTracking(true);
    // Every pixel of the text area is painted: no background fill by Qt first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The right button is ours (the tap-and-hold menu), in the bar as on the text.
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_bar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->setRange(0, scrollBarMaximum(ScrollBarRange));
    m_bar->setPageStep(ScrollBarRange);
    m_bar->installEventFilter(this);
    connect(m_bar, &QScrollBar::actionTriggered, this, &ChatView::onBarAction);
    connect(m_bar, &QScrollBar::sliderReleased, this,
            [this] { runCommand(ScrollCommand::BarThumbPosition, m_bar->sliderPosition()); });

    m_flingTimer.setInterval(DragFling::IntervalMs);
    connect(&m_flingTimer, &QTimer::timeout, this, &ChatView::onFlingTick);
    connect(&m_hold, &HoldGesture::held, this, &ChatView::onHold);
    layoutScrollBar();
}

ChatView::~ChatView()
{
    endDrag();
}

bool ChatView::addLine(const QString& markup)
{
    const AddOutcome added = m_model.addLine(markup, m_measurer, m_shared);
    setPage(added.page);
    // A burst of lines paints once per frame, not once per line.
    if (added.scrolledToEnd || added.repositioned) {
        applyScroll(added.scroll, false);
    } else {
        update();
    }
    return added.nearEnd;
}

void ChatView::clear()
{
    m_model.clear();
    // The bar follows the text back to the top rather than showing the old place.
    setPage(m_model.page());
    m_bar->setValue(0);
    update();
}

void ChatView::setShown(bool shown)
{
    setVisible(shown);
}

void ChatView::applyChatFont()
{
    m_measurer.setChatFont(chatFontOf(m_settings));
    if (isVisible()) {
        setPage(m_model.remeasure(m_measurer));
        update();
    } else {
        m_remeasurePending = true;
    }
}

void ChatView::scrollToEnd()
{
    runCommand(ScrollCommand::ToEnd);
}

void ChatView::scrollLinesUp()
{
    runCommand(ScrollCommand::ThreeLinesUp);
}

void ChatView::scrollLinesDown()
{
    runCommand(ScrollCommand::ThreeLinesDown);
}

QSize ChatView::clientSize() const
{
    return QSize(qMax(0, width() - m_bar->width()), height());
}

void ChatView::layoutScrollBar()
{
    const int barWidth = m_bar->sizeHint().width();
    m_bar->setGeometry(qMax(0, width() - barWidth), 0, qMin(barWidth, width()), height());
}

void ChatView::remeasureNow()
{
    const QSize client = clientSize();
    setPage(m_model.resize(client.width(), client.height(), m_measurer));
    m_remeasurePending = false;
}

void ChatView::setPage(int page)
{
    m_bar->setRange(0, scrollBarMaximum(page));
    m_bar->setPageStep(qMax(0, page));
}

void ChatView::applyScroll(const ScrollOutcome& outcome, bool paintNow)
{
    if (outcome.barPosition) {
        m_bar->setValue(*outcome.barPosition);
    }
    // The text area only: the bar repaints itself when its value changes.
    const QRect text(QPoint(0, 0), clientSize());
    if (paintNow) {
        repaint(text);
    } else {
        update(text);
    }
    if (outcome.reachedEnd) {
        postReachedEnd();
    }
}

void ChatView::runCommand(ScrollCommand command, int thumb)
{
    applyScroll(m_model.scroll(command, thumb), true);
}

void ChatView::postReachedEnd()
{
    // Posted, as the main window expects it after the add that caused it; one pending
    // report says all a burst of scrolls to the end would.
    if (m_reachedEndPosted) {
        return;
    }
    m_reachedEndPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reachedEndPosted = false;
            Q_EMIT reachedEnd(this);
        },
        Qt::QueuedConnection);
}

void ChatView::onBarAction(int action)
{
    for (const BarAction& entry : BarActions) {
        if (entry.action == action) {
            const ScrollOutcome outcome = m_model.scroll(entry.command, m_bar->sliderPosition());
            // The slider applies its own step after this signal; ours replaces it.
            if (outcome.barPosition) {
                m_bar->setSliderPosition(*outcome.barPosition);
            }
            applyScroll(outcome, true);
            return;
        }
    }
    m_bar->setSliderPosition(m_bar->value());
}

void ChatView::onFlingTick()
{
    const std::optional<ScrollOutcome> step = m_model.flingTick(m_shared.drag);
    if (!step) {
        m_flingTimer.stop();
        return;
    }
    applyScroll(*step, true);
}

void ChatView::onHold(QPoint globalPos)
{
    if (!m_pressed) {
        return;
    }
    // The menu takes the pointer: the release will not come here.
    endDrag();
    Q_EMIT holdMenuRequested(globalPos);
}

void ChatView::endDrag()
{
    m_hold.cancel();
    if (m_pressed || m_flingTimer.isActive()) {
        m_shared.drag.cancel();
    }
    m_pressed = false;
    m_flingTimer.stop();
}

void ChatView::paintEvent(QPaintEvent* event)
{
    const QRect text(QPoint(0, 0), clientSize());
    // Qt paints a parent under a child's repaint; under the bar there is no text.
    if (!event->region().intersects(text)) {
        return;
    }
    QPainter painter(this);
    const ViewColours colours = viewColours(palette());
    painter.fillRect(text, toQColor(colours.background));
    QtLinePainter lines(painter, m_measurer, colours);
    m_model.paint(m_measurer, lines);
    ++m_paintCount;
}

void ChatView::resizeEvent(QResizeEvent*)
{
    layoutScrollBar();
    // Re-laying out every line of every tab on each step of a window-edge drag would crawl:
    // a hidden view waits until it is shown.
    if (isVisible()) {
        remeasureNow();
    } else {
        m_remeasurePending = true;
    }
}

void ChatView::showEvent(QShowEvent*)
{
    if (m_remeasurePending) {
        const bool atEnd = m_model.nearEnd();
        remeasureNow();
        if (m_shared.autoScroll && atEnd) {
            applyScroll(m_model.scroll(ScrollCommand::ToEnd), false);
        }
    }
}

void ChatView::hideEvent(QHideEvent*)
{
    // A view hidden under a pressed button gets no release; a drag left open would stop
    // every later trim.
    endDrag();
}

void ChatView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        Q_EMIT holdMenuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A touch stops the text: no fling goes on under the finger, none restarts on release.
    m_shared.drag.cancel();
    m_flingTimer.stop();
    m_pressed = true;
    const QPoint pos = event->position().toPoint();
    m_hold.press(pos, event->globalPosition().toPoint());
    if (m_shared.clickToCopy) {
        NoDrawing recordOnly;
        const QString text =
            clickToCopyText(m_model.hitTest(pos.x(), pos.y(), m_measurer, recordOnly));
        if (!text.isEmpty()) {
            Q_EMIT copyWord(text);
        }
    }
}

void ChatView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (a popup took it).
        endDrag();
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_hold.move(pos);
    m_flingTimer.stop();
    if (const std::optional<ScrollOutcome> step = m_model.dragMove(m_shared.drag, pos.y())) {
        applyScroll(*step, true);
    }
}

void ChatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    m_hold.release();
    m_shared.drag.release();
    m_flingTimer.start();
}

void ChatView::wheelEvent(QWheelEvent* event)
{
    // Desktop wheels and touchpads: three lines per notch, partial turns add up.
    m_wheelRemainder += event->angleDelta().y();
    while (m_wheelRemainder >= WheelStep) {
        m_wheelRemainder -= WheelStep;
        scrollLinesUp();
    }
    while (m_wheelRemainder <= -WheelStep) {
        m_wheelRemainder += WheelStep;
        scrollLinesDown();
    }
    event->accept();
}

bool ChatView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        if (m_pressed) {
            endDrag();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ChatView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bar && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlo
