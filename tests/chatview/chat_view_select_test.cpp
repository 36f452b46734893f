// Selecting, copying and following links in the chat view widget, on the offscreen platform
// with real fonts: a mouse selects, a finger scrolls, clicks open links, channels and nicks.

#include "chatview/chat_view.h"
#include "chatview/find_bar.h"
#include "chatview/qt_text_measurer.h"
#include "settings/settings.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace tavlo {
namespace {

// Drives one chat view with hand-made mouse, touch and key events and checks what it selects,
// copies, opens and signals. The fixture shows a window, puts the view in it and adds two known
// lines; a second text measurer with the same font then works out where each word lies, so a test
// can aim at a word by its index. Events are sent synchronously, so a result can be read on the
// next statement, and only the fling has to be waited for. The clipboard and the URL handler
// belong to the whole process and are reset after each test.
constexpr QSize WindowSize(480, 400);

/// Receives the URLs the view asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices finds this slot by its name, given as the string "open", so the class needs
    // Q_OBJECT and the moc include at the end of the file.
    void open(const QUrl& url) { urls.append(url); }
};

/// A mouse event from `device` (the mouse unless a touch screen is given).
void send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
          const QPointingDevice* device = QPointingDevice::primaryPointingDevice())
{
    // Qt reports the buttons still held after the event: a press, double click or move has the
    // button down, while a release leaves this empty. A move in turn names no button as its cause,
    // so `button` then goes only into the held set.
    Qt::MouseButtons buttons;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        type == QEvent::MouseMove) {
        buttons = button;
    }
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(widget.mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier,
                      device);
    // Sent directly rather than posted, so the view has handled it on return. Qt also makes no
    // double click out of two quick presses sent this way; a test has to send MouseButtonDblClick
    // itself.
    QCoreApplication::sendEvent(&widget, &event);
}

const QPointingDevice* touchScreen()
{
    // Static, because events carry only a pointer to their device. The device type is what makes
    // the view treat a press and move as a finger's and not as a mouse's.
    static const QPointingDevice screen(
        u"touch screen"_qs, 1002, QInputDevice::DeviceType::TouchScreen,
        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    return &screen;
}

void drag(QWidget& widget, QPoint from, QPoint to,
          const QPointingDevice* device = QPointingDevice::primaryPointingDevice())
{
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, device);
    // Two moves, not one: a finger's first move is only recorded, and the text follows from the
    // second on. The release comes at the point of the last move and so adds no distance.
    send(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, device);
    send(widget, QEvent::MouseMove, to, Qt::LeftButton, device);
    send(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, device);
}

void click(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    send(widget, QEvent::MouseButtonPress, at, button);
    send(widget, QEvent::MouseButtonRelease, at, button);
}

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // Separators become "-", so that one comparison covers the entries, their order and their
        // grouping.
        texts.append(action->isSeparator() ? u"-"_qs : action->text());
    }
    return texts;
}

// Returns null if no action has exactly this text, which is also how a test shows that an entry is
// absent.
QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

class ChatViewSelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must agree with the chatFont(1, 1) of `measurer`: with another face or size the computed
        // word positions would miss the words on screen. They are set before the view is built.
        settings.ff = 1;
        settings.fs = 1;
        window.resize(WindowSize);
        window.show();
        // A fatal failure in SetUp skips the test body, so no test goes on with a null `view`.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view = std::make_unique<ChatView>(shared, settings, &window);
        view->setGeometry(QRect(QPoint(0, 0), WindowSize));
        view->setShown(true);
        view->addLine(LinkLine);
        view->addLine(u"second line here"_qs);
        row = measurer.rowHeight();
    }
    void TearDown() override
    {
        // Both are shared by the whole process: copied text or a handler for http left behind
        // would reach the next test.
        QGuiApplication::clipboard()->clear();
        QDesktopServices::unsetUrlHandler(u"http"_qs);
    }

    // "pal (12:00): see http://example.org/x and #tavlo" on one row.
    const QString LinkLine = u"<font color=\"blue\">pal </font><font color=\"gray\">(12:00)</font>"
                             u": see http://example.org/x and #tavlo"_qs;

    /// The left edge of each word of the first line, as the layout places them.
    std::vector<int> lineOneLefts()
    {
        // The flag says whether a space precedes the word; ":" has none, as it directly follows
        // the time stamp. Tests use the indexes: 0 is the nick, 3 "see", 4 the link and 6 the
        // channel, so a change to LinkLine must be made here too.
        const std::pair<const char16_t*, bool> words[] = {{u"pal", false},
                                                          {u"(12:00)", true},
                                                          {u":", false},
                                                          {u"see", true},
                                                          {u"http://example.org/x", true},
                                                          {u"and", true},
                                                          {u"#tavlo", true}};
        std::vector<int> lefts;
        // Text starts one pixel in from the view's left edge. Style 0 is enough for the widths
        // below, since LinkLine changes only colours.
        int x = 1;
        for (const auto& [word, spaced] : words) {
            if (spaced) {
                x += measurer.spaceWidth(0);
            }
            lefts.push_back(x);
            x += measurer.textWidth(QStringView(word), 0);
        }
        return lefts;
    }
    int rowMiddle(int line) const { return 1 + line * row + row / 2; }

    Settings settings;
    ChatViewShared shared;
    QWidget window;
    QtTextMeasurer measurer{chatFont(1, 1)};
    // Declared after `window`, so it is destroyed first. The other way round the window would
    // delete its child, and this pointer would delete it again.
    std::unique_ptr<ChatView> view;
    int row = 0;
};

TEST_F(ChatViewSelectTest, AMouseDragSelectsAcrossLinesAndCtrlCCopiesIt)
{
    const std::vector<int> lefts = lineOneLefts();
    // Taken before the drag, as the same movement by a finger would scroll the text.
    const qint64 position = view->model().scrollPosition();
    // From the start of "see" to just after "second".
    drag(*view, QPoint(lefts[3] + 1, rowMiddle(0)),
         QPoint(1 + measurer.textWidth(u"second", 0), rowMiddle(1)));
    EXPECT_EQ(view->selectedText(), u"see http://example.org/x and #tavlo\nsecond"_qs);
    EXPECT_EQ(view->model().scrollPosition(), position) << "a mouse drag does not scroll";
    EXPECT_FALSE(shared.drag.dragging());
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only some platforms have a separate selection clipboard; where there is one, selecting alone
    // fills it, before any copy command.
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), view->selectedText());
    }

    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), u"see http://example.org/x and #tavlo\nsecond"_qs);

    // Drawn in the palette's highlight colour.
    const QImage shot = view->grab().toImage();
    // One pixel left of a word is still inside the space before it, where no glyph covers the
    // background. So lefts[4] - 1 lies between "see" and the link, and lefts[3] - 1 just before
    // "see".
    EXPECT_EQ(shot.pixelColor(lefts[4] - 1, rowMiddle(0)),
              view->palette().color(QPalette::Active, QPalette::Highlight))
        << "the space between two selected words";
    EXPECT_NE(shot.pixelColor(lefts[3] - 1, rowMiddle(0)),
              view->palette().color(QPalette::Active, QPalette::Highlight))
        << "the space before the first selected word is not selected";

    // A click elsewhere clears it; Ctrl+C then leaves the clipboard alone.
    click(*view, QPoint(400, rowMiddle(3)));
    EXPECT_EQ(view->selectedText(), QString());
    // False means there was nothing to copy.
    EXPECT_FALSE(view->copySelection());
}

TEST_F(ChatViewSelectTest, DoubleClickSelectsAWordAndTripleClickTheLine)
{
    const std::vector<int> lefts = lineOneLefts();
    const QPoint onUrl(lefts[4] + 5, rowMiddle(0));
    // Press, release, double click, release is the sequence Qt delivers for a double click. The
    // further press at the same point, with no pause, is what the view takes as the third click.
    send(*view, QEvent::MouseButtonPress, onUrl, Qt::LeftButton);
    send(*view, QEvent::MouseButtonRelease, onUrl, Qt::LeftButton);
    send(*view, QEvent::MouseButtonDblClick, onUrl, Qt::LeftButton);
    send(*view, QEvent::MouseButtonRelease, onUrl, Qt::LeftButton);
    EXPECT_EQ(view->selectedText(), u"http://example.org/x"_qs);
    send(*view, QEvent::MouseButtonPress, onUrl, Qt::LeftButton);
    send(*view, QEvent::MouseButtonRelease, onUrl, Qt::LeftButton);
    EXPECT_EQ(view->selectedText(), u"pal (12:00): see http://example.org/x and #tavlo"_qs)
        << "time stamp and nick as shown";
}

TEST_F(ChatViewSelectTest, AFingerDragStillScrollsAndSelectsNothing)
{
    // With following off the added lines leave the position at the top, so the end has to be asked
    // for below.
    shared.autoScroll = false;
    for (int i = 0; i < 200; ++i) {
        view->addLine(QStringLiteral("line %1").arg(i));
    }
    view->scrollToEnd();
    const qint64 end = view->model().scrollPosition();
    send(*view, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, touchScreen());
    send(*view, QEvent::MouseMove, QPoint(100, 110), Qt::LeftButton, touchScreen());
    send(*view, QEvent::MouseMove, QPoint(100, 150), Qt::LeftButton, touchScreen());
    // The move from 100 to 110 is only recorded; the one from 110 to 150 moves the text by 40. The
    // position grows towards earlier text, hence the plus.
    EXPECT_EQ(view->model().scrollPosition(), end + 40);
    send(*view, QEvent::MouseButtonRelease, QPoint(100, 150), Qt::LeftButton, touchScreen());
    EXPECT_EQ(view->selectedText(), QString());
    // The fling runs on a real timer after the release, so the event loop must turn until no ticks
    // are left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shared.drag.ticksLeft() == 0; }, 3000));
    EXPECT_GT(view->model().scrollPosition(), end + 40) << "and flings";
}

TEST_F(ChatViewSelectTest, TheMiddleButtonPastesTheXSelection)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        GTEST_SKIP() << "this platform has no X selection";
    }
    clipboard->setText(u"from elsewhere"_qs, QClipboard::Selection);
    QSignalSpy pasted(view.get(), &ChatView::pasteToInput);
    click(*view, QPoint(50, rowMiddle(0)), Qt::MiddleButton);
    ASSERT_EQ(pasted.count(), 1);
    EXPECT_EQ(pasted.at(0).at(0).toString(), u"from elsewhere"_qs);
}

TEST_F(ChatViewSelectTest, ClicksOpenLinksJoinChannelsAndOfferTheNickMenu)
{
    UrlRecorder opened;
    // Requests for http addresses now end in the recorder, and no browser is started by the test.
    QDesktopServices::setUrlHandler(u"http"_qs, &opened, "open");
    const std::vector<int> lefts = lineOneLefts();

    click(*view, QPoint(lefts[4] + 3, rowMiddle(0)));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl(u"http://example.org/x"_qs));
    click(*view, QPoint(lefts[3] + 3, rowMiddle(0)));
    EXPECT_EQ(opened.urls.size(), 1) << "a plain word opens nothing";

    // A channel asks first; only a yes joins.
    QSignalSpy join(view.get(), &ChatView::joinRequested);
    click(*view, QPoint(lefts[6] + 3, rowMiddle(0)));
    // The click has returned with the question still open, so the test can find the box by its
    // object name and check that nothing was joined before pressing Yes.
    auto* question = view->findChild<QMessageBox*>(u"joinQuestion"_qs);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(u"#tavlo"));
    EXPECT_EQ(join.count(), 0);
    question->button(QMessageBox::Yes)->click();
    ASSERT_EQ(join.count(), 1);
    EXPECT_EQ(join.at(0).at(0).toString(), u"#tavlo"_qs);

    QSignalSpy nick(view.get(), &ChatView::nickClicked);
    click(*view, QPoint(lefts[0] + 2, rowMiddle(0)));
    ASSERT_EQ(nick.count(), 1);
    EXPECT_EQ(nick.at(0).at(0).toString(), u"pal"_qs);
    // The signal gives the click's place in screen coordinates, where a menu can be opened without
    // asking the view.
    EXPECT_EQ(nick.at(0).at(1).toPoint(), view->mapToGlobal(QPoint(lefts[0] + 2, rowMiddle(0))));
    click(*view, QPoint(2, rowMiddle(1)));
    EXPECT_EQ(nick.count(), 1) << "a line without a time stamp starts with no nick";
}

TEST_F(ChatViewSelectTest, TheNickOfAnActionOffersTheNickMenu)
{
    view->addLine(
        u"<font color=\"gray\">(12:00)</font> <font color=\"orange\">* ann waves</font>"_qs);
    // "(12:00) * ann waves": the nick is the third word.
    const int space = measurer.spaceWidth(0);
    // Left margin, time stamp, space, asterisk, space: the sum is the left edge of "ann". The line
    // is the third one, after the fixture's two.
    const int annLeft =
        1 + measurer.textWidth(u"(12:00)", 0) + space + measurer.textWidth(u"*", 0) + space;
    QSignalSpy nick(view.get(), &ChatView::nickClicked);
    click(*view, QPoint(annLeft + 2, rowMiddle(2)));
    ASSERT_EQ(nick.count(), 1);
    EXPECT_EQ(nick.at(0).at(0).toString(), u"ann"_qs);
    click(*view, QPoint(2, rowMiddle(2)));
    EXPECT_EQ(nick.count(), 1) << "the time stamp is no nick";
}

TEST_F(ChatViewSelectTest, TheHoldMenuCopiesLinksLinesAndTextAndStartsASelection)
{
    QAction tabAction(u"Users List..."_qs);
    // These actions belong to the caller; the menu shows them last, behind a separator of their
    // own.
    view->setHoldMenuActions({&tabAction});
    const std::vector<int> lefts = lineOneLefts();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // holdMenu() hands back the menu without the test having to open it on screen, so its entries
    // can be read and triggered directly.
    QMenu* onLink = view->holdMenu(QPoint(lefts[4] + 3, rowMiddle(0)));
    EXPECT_EQ(actionTexts(onLink),
              (QStringList{u"Open link"_qs, u"Copy link"_qs, u"-"_qs, u"Copy line"_qs,
                           u"Copy text"_qs, u"Select\u2026"_qs, u"-"_qs, u"Users List..."_qs}));
    actionNamed(onLink, u"Copy link"_qs)->trigger();
    EXPECT_EQ(clipboard->text(), u"http://example.org/x"_qs);

    QMenu* onLine = view->holdMenu(QPoint(lefts[3] + 3, rowMiddle(0)));
    EXPECT_EQ(actionNamed(onLine, u"Open link"_qs), nullptr);
    actionNamed(onLine, u"Copy line"_qs)->trigger();
    EXPECT_EQ(clipboard->text(), u"pal (12:00): see http://example.org/x and #tavlo"_qs);
    actionNamed(onLine, u"Copy text"_qs)->trigger();
    // "Copy line" kept the nick and the time stamp; "Copy text" gives only what follows the colon
    // after them.
    EXPECT_EQ(clipboard->text(), u"see http://example.org/x and #tavlo"_qs);

    // "Select…" turns the next finger drag into a selection.
    actionNamed(view->holdMenu(QPoint(5, rowMiddle(1))), u"Select\u2026"_qs)->trigger();
    // Sent as a finger, since a mouse would select without "Select…" and prove nothing.
    drag(*view, QPoint(1, rowMiddle(1)), QPoint(1 + measurer.textWidth(u"second", 0), rowMiddle(1)),
         touchScreen());
    EXPECT_EQ(view->selectedText(), u"second"_qs);
    // There is no text at this point, yet "Copy" comes first because a selection exists.
    QMenu* withSelection = view->holdMenu(QPoint(400, rowMiddle(5)));
    EXPECT_EQ(actionTexts(withSelection).first(), u"Copy"_qs);
    actionNamed(withSelection, u"Copy"_qs)->trigger();
    EXPECT_EQ(clipboard->text(), u"second"_qs);
    drag(*view, QPoint(1, rowMiddle(1)), QPoint(60, rowMiddle(1)), touchScreen());
    EXPECT_EQ(view->selectedText(), u"second"_qs) << "only the one drag selects";

    // The right button shows the same menu.
    click(*view, QPoint(lefts[4] + 3, rowMiddle(0)), Qt::RightButton);
    QMenu* shown = view->findChild<QMenu*>(u"viewHoldMenu"_qs);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(actionTexts(shown).first(), u"Open link"_qs);
    shown->close();
}

TEST_F(ChatViewSelectTest, TheFindBarStepsThroughTheMatchesAndMarksThem)
{
    for (int i = 0; i < 300; ++i) {
        view->addLine(i % 100 == 0 ? QStringLiteral("a Needle in line %1").arg(i)
                                   : QStringLiteral("hay %1").arg(i));
    }
    view->openFindBar();
    FindBar* bar = view->findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LE(bar->geometry().right(), view->scrollBar()->geometry().left()) << "beside the bar";
    QTest::keyClicks(bar->edit(), u"needle"_qs);
    EXPECT_EQ(bar->countText(), u"3 of 3"_qs) << "case-insensitive, the newest first";
    QTest::keyClick(bar->edit(), Qt::Key_Return);
    // Return goes on from the last match to the first, so 3 becomes 1, the oldest needle.
    EXPECT_EQ(bar->countText(), u"1 of 3"_qs);
    const FindMatch* shown = view->model().find().currentMatch();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(view->model().plainLine(shown->line), u"a Needle in line 0"_qs);
    // Shift+Return goes the other way and wraps too: from 1 to 3, then to 2.
    QTest::keyClick(bar->edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->countText(), u"3 of 3"_qs);
    QTest::keyClick(bar->edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->countText(), u"2 of 3"_qs);

    // The current match is in sight, filled in its colour.
    const FindMatch* current = view->model().find().currentMatch();
    // The scroll position is zero or negative, and adding the heights of the lines above gives the
    // current line's top in the view. With a position of -1000 and 55 lines of 20 pixels above, it
    // is 100.
    qint64 top = view->model().scrollPosition();
    for (qsizetype line = 0; line < current->line; ++line) {
        top += view->model().lines().at(line).height;
    }
    ASSERT_GE(top, 0);
    ASSERT_LT(top + row, view->height());
    // Left margin, "a" and a space lead to the left edge of "Needle"; one pixel more is inside the
    // match.
    const int x = 1 + measurer.textWidth(u"a", 0) + measurer.spaceWidth(0) + 1;
    const QImage shot = view->grab().toImage();
    // The row box's top pixel row: filled, above the glyphs.
    EXPECT_EQ(shot.pixelColor(x, int(top) + 1), MarkColours().currentMatch);

    // The keys are added to what the field already holds, so the search is now for "needlezzz".
    QTest::keyClicks(bar->edit(), u"zzz"_qs);
    EXPECT_EQ(bar->countText(), u"No matches"_qs);
    QTest::keyClick(bar->edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    // Closing the bar also drops the matches, so no marks stay in the text.
    EXPECT_TRUE(view->model().find().matches().empty());
}

} // namespace
} // namespace tavlo

#include "chat_view_select_test.moc"
