/*
 * Shows one scrollable chat text and turns mouse, touch, wheel and scroll bar input into
 * scrolling, selecting, copying, link following and menus. The model holds the lines and works out
 * positions; the widget hands it input and applies the ScrollOutcome it gets back through
 * applyScroll(). Drag and fling state sits in the shared object, so a press begun here has to end
 * in a release or in endDrag(). Size and font changes on a hidden view are only noted in
 * m_remeasurePending and carried out in showEvent(). Joining, pasting and clicks on a nick leave
 * as signals.
 */
#include "chatview/chat_view.h"

#include "catalogue/catalogue.h"
#include "chatview/find_bar.h"
#include "chatview/qt_line_painter.h"
#include "settings/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QStyleHints>
#include <QUrl>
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
// Actions not listed here, such as a jump to either end, make onBarAction() put the slider back
// where it was.
constexpr std::array<BarAction, 5> BarActions = {{
    {QAbstractSlider::SliderSingleStepSub, ScrollCommand::BarLineUp},
    {QAbstractSlider::SliderSingleStepAdd, ScrollCommand::BarLineDown},
    {QAbstractSlider::SliderPageStepSub, ScrollCommand::BarPageUp},
    {QAbstractSlider::SliderPageStepAdd, ScrollCommand::BarPageDown},
    {QAbstractSlider::SliderMove, ScrollCommand::BarThumbTrack},
}};

/// A finger, or a mouse event made from one: its drag scrolls and its hold opens the menu.
bool fromTouch(const QMouseEvent* event)
{
    const QPointingDevice* device = event->pointingDevice();
    // Either sign is enough: a mouse event the system made from a touch need not name a touch
    // screen as its device.
    return (device != nullptr && device->type() == QInputDevice::DeviceType::TouchScreen) ||
           event->source() == Qt::MouseEventSynthesizedBySystem;
}

/// What "Copy text" copies of a line: the text after "nick (12:00): " or "(12:00): ".
QString messageText(const QString& plain)
{
    // In "nick (12:00): hello" the "(" is at 5 and the "): " at 11, so the text from 14 on,
    // "hello", is copied. A line without this shape, or with more than 24 units between the two,
    // is copied whole, so a parenthesis in ordinary text seldom cuts it.
    const qsizetype stamp = plain.indexOf(u"): ");
    const qsizetype open = plain.indexOf(u'(');
    if (stamp < 0 || open < 0 || open > stamp || stamp - open > 24) {
        return plain;
    }
    return plain.sliced(stamp + 3);
}

/// The address a link's text opens: "www." addresses on the web.
QUrl linkUrl(const QString& text)
{
    if (text.startsWith(u"www.", Qt::CaseInsensitive)) {
        // Without a scheme the text would parse as a relative path, which names no web page to
        // open.
        return QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
    }
    return QUrl(text, QUrl::TolerantMode);
}

void putOnClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

ChatView::ChatView(ChatViewShared& shared, const Settings& settings, QWidget* parent)
    : QWidget(parent), m_shared(shared), m_settings(settings), m_measurer(chatFontOf(settings)),
      m_bar(new QScrollBar(Qt::Vertical, this))
{
    // Clicking the view or its bar leaves the keyboard focus where it was, so typing is not
    // interrupted.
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
    // Wheel turns over the bar go to eventFilter(), which counts them together with those over the
    // text.
    m_bar->installEventFilter(this);
    connect(m_bar, &QScrollBar::actionTriggered, this, &ChatView::onBarAction);
    // The moves of a thumb drag arrive through actionTriggered; its end is a command of its own,
    // with the final position.
    connect(m_bar, &QScrollBar::sliderReleased, this,
            [this] { runCommand(ScrollCommand::BarThumbPosition, m_bar->sliderPosition()); });

    m_flingTimer.setInterval(DragFling::IntervalMs);
    connect(&m_flingTimer, &QTimer::timeout, this, &ChatView::onFlingTick);
    connect(&m_hold, &HoldGesture::held, this, &ChatView::onHold);
    layoutScrollBar();
    updateMarkColours();
}

ChatView::~ChatView()
{
    // A drag begun here is recorded in m_shared, which is not this view's own, so it must be ended
    // before the view goes.
    endDrag();
}

bool ChatView::addLine(const QString& markup)
{
    const AddOutcome added = m_model.addLine(markup, m_measurer, m_shared);
    // Range before value: QScrollBar clamps a new value to the range it has at that moment, so a
    // position set first could be cut to the old maximum.
    setPage(added.page);
    if (m_findBar != nullptr && m_findBar->isVisible()) {
        m_findBar->setCountText(m_model.find().countText());
    }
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
    // Reads the bar's present geometry, so after a resize the result is right only once
    // layoutScrollBar() has run. A view 300 wide with a bar of 16 leaves 284 for the text.
    return QSize(qMax(0, width() - m_bar->width()), height());
}

void ChatView::layoutScrollBar()
{
    const int barWidth = m_bar->sizeHint().width();
    // A view narrower than the bar gives it all its width: at width 10 and a preferred 16, the bar
    // starts at 0 and is 10 wide, leaving no text area. The find bar is placed afterwards because
    // its width comes from clientSize().
    m_bar->setGeometry(qMax(0, width() - barWidth), 0, qMin(barWidth, width()), height());
    if (m_findBar != nullptr) {
        m_findBar->setGeometry(0, 0, clientSize().width(), m_findBar->sizeHint().height());
    }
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

// Brings the widget into line with a scroll the model has already made. The bar moves only if the
// outcome carries a position.
void ChatView::applyScroll(const ScrollOutcome& outcome, bool paintNow)
{
    if (outcome.barPosition) {
        // setValue() does not emit actionTriggered, so this does not come back through
        // onBarAction().
        m_bar->setValue(*outcome.barPosition);
    }
    // The text area only: the bar repaints itself when its value changes.
    const QRect text(QPoint(0, 0), clientSize());
    // repaint() draws before it returns, which keeps the text level with a finger, thumb or fling;
    // update() lets Qt merge several requests into one paint.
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
    // With this view as the context object, Qt drops the queued call if the view is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a slot which scrolls to the end again can post a
            // further report.
            m_reachedEndPosted = false;
            Q_EMIT reachedEnd(this);
        },
        Qt::QueuedConnection);
}

void ChatView::onBarAction(int action)
{
    for (const BarAction& entry : BarActions) {
        if (entry.action == action) {
            // While actionTriggered is being emitted, sliderPosition() already holds the place the
            // action asks for and value() still the old one.
            const ScrollOutcome outcome = m_model.scroll(entry.command, m_bar->sliderPosition());
            // The slider applies its own step after this signal; ours replaces it.
            if (outcome.barPosition) {
                m_bar->setSliderPosition(*outcome.barPosition);
            }
            applyScroll(outcome, true);
            return;
        }
    }
    // An action outside the table has already moved the slider position; putting it back makes the
    // value the bar sets after this signal the old one.
    m_bar->setSliderPosition(m_bar->value());
}

void ChatView::onFlingTick()
{
    const std::optional<ScrollOutcome> step = m_model.flingTick(m_shared.drag);
    // Each release of a finger drag starts the timer, whether or not the text has speed left; the
    // first tick without a step stops it.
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
    const QPoint local = m_hold.pressPos();
    // The press position is read before this call, which cancels the gesture that holds it.
    endDrag();
    // Emitted before the menu is built, so that what a directly connected slot changes, such as
    // the trailing actions, is in place when holdMenu() reads it.
    Q_EMIT holdMenuRequested(globalPos);
    holdMenu(local)->popup(globalPos);
}

// Ends a press without the effects of a release: no fling starts and no link or nick is followed.
// It may be called with nothing pressed, as the destructor and hideEvent() do.
void ChatView::endDrag()
{
    m_hold.cancel();
    // The drag is shared, so it is cancelled only if this view is using it; otherwise hiding one
    // view could break off a drag in another.
    if (m_pressed || m_flingTimer.isActive()) {
        m_shared.drag.cancel();
    }
    m_pressed = false;
    m_selecting = false;
    m_flingTimer.stop();
}

// Callers ask for Character when the thing under the pointer matters (a word, link or nick) and
// for Between when they need a selection's end or just the line. An empty result means the model
// found no position there.
std::optional<TextPosition> ChatView::positionAt(QPoint pos, ChatViewModel::Hit hit)
{
    return m_model.positionAt(pos.x(), pos.y(), m_measurer, hit);
}

void ChatView::selectFrom(QPoint pos)
{
    // Read before the selection changes: an old highlight has to be painted away, while a new
    // selection has nothing to show until selectTo() extends it.
    const bool had = !m_model.selection().isEmpty();
    if (const std::optional<TextPosition> at = positionAt(pos, ChatViewModel::Hit::Between)) {
        m_model.selection().start(*at);
    } else {
        m_model.selection().clear();
    }
    if (had) {
        update();
    }
}

void ChatView::selectTo(QPoint pos)
{
    // Where the model finds no position, the selection keeps the end it had.
    if (const std::optional<TextPosition> at = positionAt(pos, ChatViewModel::Hit::Between)) {
        m_model.selection().extendTo(*at);
        update();
    }
}

void ChatView::selectWordAt(QPoint pos)
{
    const std::optional<TextPosition> at = positionAt(pos, ChatViewModel::Hit::Character);
    if (!at) {
        return;
    }
    const TextRange word = wordAt(m_model.plainLine(at->line), at->offset);
    m_model.selection().select(TextPosition{at->line, word.from}, TextPosition{at->line, word.to});
    selectionChanged();
}

void ChatView::selectLineAt(QPoint pos)
{
    if (const std::optional<TextPosition> at = positionAt(pos, ChatViewModel::Hit::Between)) {
        selectLine(at->line);
    }
}

void ChatView::selectLine(qsizetype line)
{
    // Offsets count units of the plain text, not of the markup, so a line of 11 plain units is
    // selected from 0 to 11.
    m_model.selection().select(TextPosition{line, 0},
                               TextPosition{line, m_model.plainLine(line).size()});
    selectionChanged();
}

void ChatView::selectionChanged()
{
    update();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Platforms with a separate mouse selection, such as X11, offer the text for a middle-click
    // paste at once. An empty selection leaves the earlier content there.
    if (clipboard->supportsSelection() && !m_model.selection().isEmpty()) {
        clipboard->setText(m_model.selectedText(), QClipboard::Selection);
    }
}

bool ChatView::copySelection()
{
    // The false result lets keyPressEvent() pass the key on instead of swallowing it.
    if (m_model.selection().isEmpty()) {
        return false;
    }
    putOnClipboard(m_model.selectedText());
    return true;
}

bool ChatView::followAt(QPoint pos, QPoint globalPos)
{
    const std::optional<TextPosition> at = positionAt(pos, ChatViewModel::Hit::Character);
    if (!at) {
        return false;
    }
    const QString plain = m_model.plainLine(at->line);
    // Links are tried before the nick, so a position that belongs to both opens the link.
    if (const std::optional<LinkSpan> link = m_model.linkAt(*at)) {
        const QString text = plain.sliced(link->start, link->length);
        if (link->kind == LinkKind::Url) {
            openLink(text);
        } else {
            askToJoin(text);
        }
        return true;
    }
    const qsizetype nick = messageNickLength(plain);
    // The nick starts the line: with a length of 4, offsets 0 to 3 hit it and 4 is already past
    // it.
    if (nick > 0 && at->offset < nick) {
        Q_EMIT nickClicked(plain.first(nick), globalPos);
        return true;
    }
    return false;
}

void ChatView::openLink(const QString& url)
{
    QDesktopServices::openUrl(linkUrl(url));
}

void ChatView::askToJoin(const QString& name)
{
    // A comma would make it a list of channels: only the first is offered.
    const QString channel = name.section(u',', 0, 0);
    // Asked without blocking: lines keep arriving while the question is open.
    auto* box = new QMessageBox(QMessageBox::Question, catalogue::text(Msg::JoinQuestionTitle),
                                catalogue::format(Msg::JoinQuestion, {channel}),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("joinQuestion"));
    // open() returns at once, so the box has to outlive this function and delete itself when it
    // closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, channel](int result) {
        if (result == QMessageBox::Yes) {
            Q_EMIT joinRequested(channel);
        }
    });
    box->open();
}

QMenu* ChatView::holdMenu(QPoint localPos)
{
    // A menu stays alive after it closes and is deleted when the next one is built, so a pointer
    // returned earlier is invalid from here on.
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("viewHoldMenu"));
    const std::optional<TextPosition> on = positionAt(localPos, ChatViewModel::Hit::Character);
    const std::optional<TextPosition> line = positionAt(localPos, ChatViewModel::Hit::Between);
    if (on) {
        if (const std::optional<LinkSpan> link = m_model.linkAt(*on)) {
            // The actions keep copies of the text rather than a position: lines can be added or
            // cleared while the menu is open, and a position might then mean other text.
            const QString text = m_model.plainLine(on->line).sliced(link->start, link->length);
            if (link->kind == LinkKind::Url) {
                m_menu->addAction(catalogue::text(Msg::ViewOpenLink), this,
                                  [this, text] { openLink(text); });
                m_menu->addAction(catalogue::text(Msg::ViewCopyLink), this,
                                  [text] { putOnClipboard(linkUrl(text).toString()); });
            } else {
                m_menu->addAction(catalogue::format(Msg::ViewJoinChannel, {text}), this,
                                  [this, text] { askToJoin(text); });
            }
            m_menu->addSeparator();
        }
    }
    if (!m_model.selection().isEmpty()) {
        m_menu->addAction(catalogue::text(Msg::ViewCopySelection), this,
                          [this] { copySelection(); });
    }
    // A press beside the text may still find a line, but the line entries are offered only if it
    // hit a character.
    if (line && on) {
        const QString plain = m_model.plainLine(line->line);
        m_menu->addAction(catalogue::text(Msg::ViewCopyLine), this,
                          [plain] { putOnClipboard(plain); });
        m_menu->addAction(catalogue::text(Msg::ViewCopyText), this,
                          [plain] { putOnClipboard(messageText(plain)); });
    }
    // Only sets a mark. The next left press consumes it and then, even from a finger, drags a
    // selection instead of the text.
    m_menu->addAction(catalogue::text(Msg::ViewSelect), this, [this] { m_selectNext = true; });
    if (!m_trailingActions.isEmpty()) {
        m_menu->addSeparator();
        // addActions() does not take ownership, so these actions survive the deletion of this menu
        // and can go into the next.
        m_menu->addActions(m_trailingActions);
    }
    return m_menu;
}

void ChatView::openFindBar()
{
    // Built on first use and then kept, so each signal is connected once. layoutScrollBar() places
    // it now, as no resize may follow.
    if (m_findBar == nullptr) {
        m_findBar = new FindBar(this);
        connect(m_findBar, &FindBar::searchChanged, this, &ChatView::search);
        connect(m_findBar, &FindBar::nextRequested, this, [this] { stepMatch(true); });
        connect(m_findBar, &FindBar::previousRequested, this, [this] { stepMatch(false); });
        connect(m_findBar, &FindBar::closed, this, [this] {
            // Closing the bar also ends the search; the repaint removes its marks from the text.
            m_model.find().clear();
            update();
        });
        layoutScrollBar();
    }
    m_findBar->open();
}

void ChatView::search(const QString& text)
{
    m_model.search(text);
    showFindResult();
}

void ChatView::stepMatch(bool next)
{
    if (next) {
        m_model.find().next();
    } else {
        m_model.find().previous();
    }
    showFindResult();
}

void ChatView::showFindResult()
{
    if (m_findBar != nullptr) {
        m_findBar->setCountText(m_model.find().countText());
    }
    if (const std::optional<ScrollOutcome> moved = m_model.revealCurrentMatch()) {
        applyScroll(*moved, false);
    }
    // Needed even without a scroll, because the marked matches can change while the text stays in
    // place.
    update();
}

void ChatView::updateMarkColours()
{
    // Taken from the Active group whatever the window's state, so the marks keep their colours
    // when it loses focus. changeEvent() refreshes them with the palette.
    const QPalette& colours = palette();
    m_markColours.selection = colours.color(QPalette::Active, QPalette::Highlight);
    m_markColours.selectionText = colours.color(QPalette::Active, QPalette::HighlightedText);
    m_markColours.link = colours.color(QPalette::Active, QPalette::Link);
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
    // Since WA_OpaquePaintEvent turns off Qt's own background fill, old text would remain under
    // the new without this.
    painter.fillRect(text, toQColor(colours.background));
    QtLinePainter lines(painter, m_measurer, m_markColours, colours);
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
        // Asked before remeasuring, because a new wrap can move the end away from the place shown,
        // and a view that was at its end would then count as scrolled up.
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
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        const QPoint global = event->globalPosition().toPoint();
        Q_EMIT holdMenuRequested(global);
        holdMenu(pos)->popup(global);
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty()) {
                Q_EMIT pasteToInput(text);
            }
        }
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
    m_moved = false;
    m_pressPos = pos;
    const bool touch = fromTouch(event);
    // Qt delivers the third click as an ordinary press, so the time and place kept by
    // mouseDoubleClickEvent() identify it. With an interval of 400 ms and a drag distance of 10, a
    // press 250 ms later, 3 to the right and 2 down (length 5), selects the line. Invalidating the
    // timer keeps a fourth click from doing so again.
    if (!touch && m_doubleClicked.isValid() &&
        m_doubleClicked.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (pos - m_doubleClickPos).manhattanLength() < QApplication::startDragDistance()) {
        // The third click of a triple click: the whole line.
        m_doubleClicked.invalidate();
        m_pressed = false;
        selectLineAt(pos);
        return;
    }
    // A mouse drags a selection; a finger drags the text, unless "Select…" asked otherwise.
    m_selecting = !touch || m_selectNext;
    m_selectNext = false;
    if (m_selecting) {
        selectFrom(pos);
    } else {
        m_hold.press(pos, event->globalPosition().toPoint());
    }
    // Done on the press, for mouse and finger alike, without waiting to see whether a drag
    // follows.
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
    // Stays set until the next press, so a drag that returns to its start is not taken for a
    // click. The length adds both axes: 6 across and 4 down make 10.
    if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_moved = true;
    }
    if (m_selecting) {
        selectTo(pos);
        return;
    }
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
    const QPoint pos = event->position().toPoint();
    if (m_selecting) {
        m_selecting = false;
        // Only a press that neither moved nor selected anything counts as a click; any other
        // release publishes the selection.
        if (!m_moved && m_model.selection().isEmpty()) {
            followAt(pos, event->globalPosition().toPoint());
        } else {
            selectionChanged();
        }
        return;
    }
    // The hold must be asked before release() ends it.
    const bool tapped = !m_moved && m_hold.isPending();
    m_hold.release();
    m_shared.drag.release();
    m_flingTimer.start();
    // Comes last because following may open a dialog or run connected slots, and the shared drag
    // should be released by then.
    if (tapped) {
        followAt(pos, event->globalPosition().toPoint());
    }
}

void ChatView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a quick pair only as this event, so for a finger or another
    // button it is handed on as a normal press; otherwise every second quick tap would be lost.
    if (event->button() != Qt::LeftButton || fromTouch(event)) {
        mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // The release that follows has nothing left to do.
    m_pressed = false;
    m_selecting = false;
    selectWordAt(pos);
    m_doubleClicked.start();
    m_doubleClickPos = pos;
}

void ChatView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && copySelection()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        updateMarkColours();
    }
    QWidget::changeEvent(event);
}

void ChatView::wheelEvent(QWheelEvent* event)
{
    // Desktop wheels and touchpads: three lines per notch, partial turns add up.
    m_wheelRemainder += event->angleDelta().y();
    // A turn of two and a half steps scrolls twice and leaves half a step for the next event.
    // Turning back first uses up that remainder.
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
        // Either event can mean that the release will go elsewhere. A fling without a press is
        // left running.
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
        // Returning true keeps the event from the bar, which would otherwise add its own wheel
        // step.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlo
