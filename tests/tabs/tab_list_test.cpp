// The tab list against a recording host: opening, closing, selecting, lines and unseen
// marks, and the commands that talk to the server (through a real loopback session).

#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

#include "irc/irc_commands.h"
#include "irc/session_rig.h"
#include "presentation/session_channels.h"
#include "support/qstring_printer.h"
#include "tab_test_host.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::RecordingHost;
using test::RecordingView;
using test::viewAt;

// GoogleTest builds a new fixture for each test, so every test starts with an empty list and a
// host whose counters have seen nothing.
class TabListTest : public ::testing::Test {
protected:
    /// Opens "System" and then each name, and selects "System".
    void openAll(std::initializer_list<QString> names)
    {
        // A failed ASSERT leaves this helper but not the calling test, which then runs on with
        // fewer tabs.
        ASSERT_TRUE(tabs.openTab(QString::fromUtf16(SystemTabName)));
        for (const QString& name : names) {
            ASSERT_TRUE(tabs.openTab(name)) << name.toStdString();
        }
        // Opening a tab makes it current, so without this the last name opened would be the
        // selected one. Tests rely on index 0 being current and the others hidden.
        ASSERT_TRUE(tabs.selectTab(0));
    }

    QStringList names() const
    {
        QStringList result;
        for (int i = 0; i < tabs.count(); ++i) {
            result << tabs.tabNameAt(i);
        }
        return result;
    }

    /// Exactly the view of the tab at `index` is shown.
    void expectOnlyShown(int index) const
    {
        // The view's visibility and the tab's own flag are separate state, and both must agree for
        // each tab.
        for (int i = 0; i < tabs.count(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(viewAt(tabs, i)->shown, i == index);
            EXPECT_EQ(tabs.tabAt(i).isCurrent, i == index);
        }
    }

    // Declared before the list that is built on it: members are constructed in this order and
    // destroyed in reverse, so the host outlives the list.
    RecordingHost host;
    TabList tabs{host};
};

TEST_F(TabListTest, OpenTabFillsTheNextSlotAndRepaints)
{
    ASSERT_TRUE(tabs.openTab("System"));
    ASSERT_TRUE(tabs.openTab("#a"));
    EXPECT_EQ(tabs.count(), 2);
    // One repaint and one view for each opened tab.
    EXPECT_EQ(host.repaints, 2);
    EXPECT_EQ(host.viewsCreated, 2);
    const Tab& tab = tabs.tabAt(1);
    EXPECT_EQ(tab.name, "#a");
    EXPECT_TRUE(tab.isCurrent);
    EXPECT_FALSE(tab.hasNewText);
    EXPECT_FALSE(tab.leftChannel);
    ASSERT_NE(tab.view, nullptr);
    EXPECT_TRUE(viewAt(tabs, 1)->lines.isEmpty());
}

TEST_F(TabListTest, LabelWidthIsTheTextWidthPlusFourAtMostTheWidest)
{
    struct Case {
        QString name;
        // Six times the number of characters plus 4, capped at 60: "#chan" is 5 * 6 + 4 = 34,
        // "#abcdefgh" is 58, and "#abcdefghi" would be 64 but is cut to 60.
        int labelWidth;
    };
    // 6 px a character; the widest label is 60.
    const Case cases[] = {
        {"a", 10},         {"#chan", 34},      {"#abcdefg", 52},
        {"#abcdefgh", 58}, {"#abcdefghi", 60}, {"#a-very-long-channel-name", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(tabs.openTab(c.name));
        // The tabs of earlier cases stay open, so the tab is looked up by name. Names that are
        // prefixes of one another must also remain distinct here.
        EXPECT_EQ(tabs.tabAt(tabs.findTab(c.name)).labelWidth, c.labelWidth);
    }
}

TEST_F(TabListTest, AnEleventhTabIsRefusedAndChangesNothing)
{
    // With "System" these nine names fill all ten slots.
    openAll({"#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9"});
    ASSERT_EQ(tabs.count(), MaxTabs);
    const QStringList before = names();
    // Counts are taken just before the refused call, so that any repaint or view it caused would
    // show as a difference.
    const int repaints = host.repaints;
    const int created = host.viewsCreated;

    EXPECT_FALSE(tabs.openTab("#10"));
    EXPECT_EQ(tabs.count(), MaxTabs);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(host.repaints, repaints);
    EXPECT_EQ(host.viewsCreated, created);
    EXPECT_EQ(tabs.findTab("#10"), -1);
}

TEST_F(TabListTest, NamesAreFoundAndRefusedRegardlessOfLetterCase)
{
    openAll({"#Chan", "Bob"});
    EXPECT_FALSE(tabs.openTab("#chan"));
    EXPECT_FALSE(tabs.openTab("BOB"));
    EXPECT_FALSE(tabs.openTab("system"));
    // The three refused names added nothing: "System", "#Chan" and "Bob" remain.
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.findTab("#CHAN"), 1);
    EXPECT_EQ(tabs.findTab("bob"), 2);
    // Neither a prefix nor a name with a trailing space matches; the whole name has to.
    EXPECT_EQ(tabs.findTab("#cha"), -1);
    EXPECT_EQ(tabs.findTab(""), -1);
    EXPECT_EQ(tabs.findTab("#Chan "), -1);
    // Letters beyond ASCII are different names, as the server takes them.
    ASSERT_TRUE(tabs.openTab(QStringLiteral("#\u00c4rger")));
    EXPECT_EQ(tabs.findTab(QStringLiteral("#\u00e4RGER")), -1);
    EXPECT_EQ(tabs.findTab(QStringLiteral("#\u00c4RGER")), 3);
    // The same name is opened again further down and would be refused as a duplicate if this tab
    // stayed.
    EXPECT_TRUE(tabs.closeTab(QStringLiteral("#\u00c4rger")));
    // Kept as spelled when opened.
    EXPECT_EQ(tabs.tabNameAt(1), "#Chan");
    const Tab* shown = tabs.addLineToTab("#cHAN", "hi");
    ASSERT_NE(shown, nullptr);
    // The line reached the existing tab although it was addressed in another letter case.
    EXPECT_EQ(viewAt(tabs, 1)->lines, QStringList{"hi"});
    EXPECT_EQ(shown->name, "#Chan"); // the print path traces the tab as spelled

    // Non-ASCII letters do not fold.
    ASSERT_TRUE(tabs.openTab(QString::fromUtf8("#Ärger")));
    // With "#Ärger" open this succeeds, since the list takes the two as different names.
    EXPECT_TRUE(tabs.openTab(QString::fromUtf8("#äRGER")));
}

// RFC 1459 treats {}|^ as the lower case of []\~, the strict form leaves out the ^ and ~ pair, and
// ascii folds letters alone. The tab name holds brackets and a tilde so that each rule gives a
// different answer.
TEST_F(TabListTest, NamesCompareAsTheServersCaseMappingSays)
{
    openAll({"#[a]~"});
    struct Case {
        const char* name;
        CaseMapping mapping;
        const char* asked;
        // The expected index: 1 is the tab after "System", -1 means not found.
        int found;
    };
    const Case cases[] = {
        {"rfc1459 by default", DefaultCaseMapping, "#{A}^", 1},
        {"strict-rfc1459: brackets fold", CaseMapping::StrictRfc1459, "#{A}~", 1},
        {"strict-rfc1459: ~ and ^ differ", CaseMapping::StrictRfc1459, "#{A}^", -1},
        {"ascii: brackets differ", CaseMapping::Ascii, "#{A}~", -1},
        {"ascii: letters fold", CaseMapping::Ascii, "#[A]~", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mapping changes while the tab is open, so lookups must follow the one now in force
        // rather than the one at opening.
        tabs.setCaseMapping(c.mapping);
        EXPECT_EQ(tabs.findTab(QString::fromLatin1(c.asked)), c.found);
    }
}

TEST_F(TabListTest, AnEmptyNameOpensNoTab)
{
    // A null QString and an empty one are different values in Qt; both are refused before a view
    // is made.
    EXPECT_FALSE(tabs.openTab(QString()));
    EXPECT_FALSE(tabs.openTab(""));
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_EQ(host.viewsCreated, 0);
}

TEST_F(TabListTest, ClosingTheThirdOfFiveMovesTheLaterTabsDownWithFlagsAndViews)
{
    // Slots are now "System" 0, "#one" 1, "#two" 2, "#three" 3 and "#four" 4. The two tabs behind
    // the closed one get different flags, so a mix-up during the move would be seen.
    openAll({"#one", "#two", "#three", "#four"});
    tabs.setTabLeft("#three", true);
    tabs.addLineToTab("#four", "new"); // not current: marked
    ASSERT_TRUE(tabs.selectTab(3));    // "#three" current
    RecordingView* three = viewAt(tabs, 3);
    RecordingView* four = viewAt(tabs, 4);
    // The id is saved as a number because the view is destroyed with its tab and its pointer can't
    // be used afterwards.
    const int closedId = viewAt(tabs, 2)->id;
    const int labelWidth3 = tabs.tabAt(3).labelWidth;
    const int labelWidth4 = tabs.tabAt(4).labelWidth;

    ASSERT_TRUE(tabs.closeTab("#TWO"));
    EXPECT_EQ(tabs.count(), 4);
    EXPECT_EQ(names(), (QStringList{"System", "#one", "#three", "#four"}));
    EXPECT_EQ(host.alive.count(closedId), 0u);
    EXPECT_EQ(host.alive.size(), 4u);

    // Pointer equality shows that the view moved along with its tab and was not made anew.
    EXPECT_EQ(viewAt(tabs, 2), three);
    EXPECT_TRUE(tabs.tabAt(2).isCurrent);
    EXPECT_FALSE(tabs.tabAt(2).hasNewText);
    EXPECT_TRUE(tabs.tabAt(2).leftChannel);
    EXPECT_EQ(tabs.tabAt(2).labelWidth, labelWidth3);
    EXPECT_EQ(viewAt(tabs, 3), four);
    EXPECT_TRUE(tabs.tabAt(3).hasNewText);
    EXPECT_FALSE(tabs.tabAt(3).leftChannel);
    EXPECT_EQ(tabs.tabAt(3).labelWidth, labelWidth4);
    EXPECT_EQ(four->lines, QStringList{"new"});

    // Slot 4 now lies past the count, yet tabAt() can still read it. It must be wiped, or the next
    // tab opened there would inherit old state.
    const Tab& freed = tabs.tabAt(4);
    EXPECT_TRUE(freed.name.isEmpty());
    EXPECT_EQ(freed.view, nullptr);
    EXPECT_FALSE(freed.isCurrent || freed.hasNewText || freed.leftChannel);

    // The current flag moved with its tab; closeTab selects nothing itself.
    EXPECT_EQ(tabs.currentTabName(), "#three");
    EXPECT_FALSE(tabs.closeTab("#two"));
    EXPECT_EQ(tabs.count(), 4);
}

TEST_F(TabListTest, TheTenthSlotFreedByACloseGetsAFreshViewAndTheOthersStay)
{
    openAll({"#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9"});
    std::vector<RecordingView*> views;
    for (int i = 0; i < MaxTabs; ++i) {
        // Each view is tagged with its original index, so its content can be traced after the
        // move.
        viewAt(tabs, i)->lines << QString::number(i);
        views.push_back(viewAt(tabs, i));
    }
    // "#4" sits at index 4, so the tabs at 5 to 9 move to 4 to 8 and slot 9 becomes free.
    ASSERT_TRUE(tabs.closeTab("#4"));
    EXPECT_TRUE(tabs.tabAt(9).name.isEmpty());
    EXPECT_EQ(tabs.tabAt(9).view, nullptr);

    ASSERT_TRUE(tabs.openTab("#new"));
    EXPECT_EQ(tabs.count(), MaxTabs);
    RecordingView* fresh = viewAt(tabs, 9);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->lines.isEmpty());
    // Ids count created views: ten were made before, so this is the eleventh and no old one was
    // reused.
    EXPECT_EQ(fresh->id, MaxTabs + 1);
    EXPECT_EQ(host.alive.size(), static_cast<std::size_t>(MaxTabs));
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Index 3 still has view 3, index 4 has the former view 5, and index 8 the former view 9.
        RecordingView* expected = views[static_cast<std::size_t>(i < 4 ? i : i + 1)];
        EXPECT_EQ(viewAt(tabs, i), expected);
        EXPECT_EQ(host.alive.count(expected->id), 1u);
        EXPECT_EQ(expected->lines, QStringList{QString::number(i < 4 ? i : i + 1)});
    }
}

TEST_F(TabListTest, ALineForANameWithoutATabIsDropped)
{
    openAll({"#a"});
    tabs.selectTab(1);
    // Taken after the selection, which repaints too.
    const int repaints = host.repaints;
    EXPECT_FALSE(tabs.addLineToTab("#b", "lost"));
    EXPECT_FALSE(tabs.addLineToTab("", "lost"));
    EXPECT_EQ(host.repaints, repaints);
    for (int i = 0; i < tabs.count(); ++i) {
        EXPECT_TRUE(viewAt(tabs, i)->lines.isEmpty());
        EXPECT_FALSE(tabs.tabAt(i).hasNewText);
    }
}

// The table pins two rules. A line marks the tab unless it is current and scrolled to its end. A
// repaint follows when the mark is new or the view is scrolled back, so a hidden tab at its end
// repaints for its first unseen line and not for later ones.
TEST_F(TabListTest, NewTextMarksAndRepaints)
{
    struct Case {
        const char* name;
        bool current;
        bool nearEnd;
        bool markedBefore;
        bool markedAfter;
        bool repaints;
    };
    const Case cases[] = {
        {"hidden tab, first line", false, true, false, true, true},
        {"hidden tab, later lines repaint no more", false, true, true, true, false},
        {"hidden tab scrolled back", false, false, true, true, true},
        {"current tab at its end", true, true, false, false, false},
        {"current tab scrolled back", true, false, false, true, true},
        {"current tab scrolled back, marked already", true, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own host and list, so marks and scroll positions don't carry over.
        RecordingHost caseHost;
        TabList list(caseHost);
        ASSERT_TRUE(list.openTab("System"));
        ASSERT_TRUE(list.openTab("#a"));
        list.selectTab(c.current ? 1 : 0);
        if (c.markedBefore) {
            // Scrolled back, the view gets its mark even in the cases where the tab is current.
            // The case's own scroll position is set afterwards.
            viewAt(list, 1)->nearEnd = false;
            list.addLineToTab("#a", "earlier");
            ASSERT_TRUE(list.tabAt(1).hasNewText);
        }
        viewAt(list, 1)->nearEnd = c.nearEnd;
        const int repaints = caseHost.repaints;
        // The result is the list's own entry and not a copy, hence the comparison of addresses.
        EXPECT_EQ(list.addLineToTab("#a", "line"), &list.tabAt(1));
        EXPECT_EQ(list.tabAt(1).hasNewText, c.markedAfter);
        EXPECT_EQ(caseHost.repaints - repaints, c.repaints ? 1 : 0);
        EXPECT_EQ(viewAt(list, 1)->lines.back(), "line");
    }
}

TEST_F(TabListTest, ATabWithoutAViewCountsAsAtItsEnd)
{
    // The host now hands out no views, so the list has to work with null view pointers.
    host.makeViews = false;
    openAll({"#a"});
    tabs.selectTab(1);
    // With no view to ask for a scroll position, the current tab stays unmarked; a hidden tab such
    // as "System" below is marked as usual.
    EXPECT_TRUE(tabs.addLineToTab("#a", "x"));
    EXPECT_FALSE(tabs.tabAt(1).hasNewText);
    EXPECT_TRUE(tabs.addLineToTab("System", "x"));
    EXPECT_TRUE(tabs.tabAt(0).hasNewText);
    EXPECT_EQ(tabs.currentView(), nullptr);
    // Must do nothing harmful when the current tab has no view to clear.
    tabs.clearCurrentTab();
    EXPECT_FALSE(tabs.tabAt(1).hasNewText);
}

TEST_F(TabListTest, SelectTabShowsOnlyItsViewAndClearsItsMark)
{
    openAll({"#a", "#b"});
    tabs.addLineToTab("#b", "x");
    ASSERT_TRUE(tabs.tabAt(2).hasNewText);
    const int changes = host.selectionChanges;
    const int repaints = host.repaints;

    ASSERT_TRUE(tabs.selectTab(2));
    expectOnlyShown(2);
    EXPECT_FALSE(tabs.tabAt(2).hasNewText);
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(tabs.currentView(), viewAt(tabs, 2));
    EXPECT_EQ(tabs.currentTabName(), "#b");
    // A selection is reported to the host once and repaints once.
    EXPECT_EQ(host.selectionChanges, changes + 1);
    EXPECT_EQ(host.repaints, repaints + 1);

    // With three tabs, 3 is one past the end. An index out of range is refused and keeps the
    // selection, unlike an unknown name passed to selectTabByName().
    EXPECT_FALSE(tabs.selectTab(3));
    EXPECT_FALSE(tabs.selectTab(-1));
    expectOnlyShown(2);
    EXPECT_EQ(host.selectionChanges, changes + 1);
}

TEST_F(TabListTest, SelectTabByNameMatchesAnyCase)
{
    openAll({"#a", "Bob"});
    tabs.addLineToTab("Bob", "x");
    const int changes = host.selectionChanges;
    EXPECT_TRUE(tabs.selectTabByName("bob"));
    expectOnlyShown(2);
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_FALSE(tabs.tabAt(2).hasNewText);
    EXPECT_EQ(host.selectionChanges, changes + 1);
}

TEST_F(TabListTest, SelectTabByNameOfAnUnknownNameLeavesNoTabCurrent)
{
    openAll({"#a", "#b"});
    tabs.selectTab(1);
    const int repaints = host.repaints;
    // The call returns true although nothing matched: it hides each view and leaves no current
    // tab, so callers can't use the result to learn whether the name exists.
    EXPECT_TRUE(tabs.selectTabByName("#nowhere"));
    for (int i = 0; i < tabs.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(viewAt(tabs, i)->shown);
        EXPECT_FALSE(tabs.tabAt(i).isCurrent);
    }
    EXPECT_TRUE(tabs.currentTabName().isEmpty());
    EXPECT_EQ(host.repaints, repaints + 1);
    // With nothing current, previous and next have nowhere to go from.
    tabs.selectNextTab();
    tabs.selectPreviousTab();
    EXPECT_TRUE(tabs.currentTabName().isEmpty());
}

TEST_F(TabListTest, NextAndPreviousStopAtTheEnds)
{
    struct Case {
        const char* name;
        int from;
        bool next;
        int to;
    };
    const Case cases[] = {
        {"next from the first", 0, true, 1},     {"next in the middle", 1, true, 2},
        {"next on the last", 2, true, 2},        {"previous on the first", 0, false, 0},
        {"previous in the middle", 1, false, 0}, {"previous from the last", 2, false, 1},
    };
    openAll({"#a", "#b"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case selects its own starting tab, so the order of the rows doesn't matter. The
        // count is read after that, as the selection is itself reported.
        tabs.selectTab(c.from);
        const int changes = host.selectionChanges;
        if (c.next) {
            tabs.selectNextTab();
        } else {
            tabs.selectPreviousTab();
        }
        expectOnlyShown(c.to);
        EXPECT_EQ(tabs.currentIndex(), c.to);
        // A step past either end is silent: the host hears of no change when the tab stays the
        // same.
        EXPECT_EQ(host.selectionChanges - changes, c.from == c.to ? 0 : 1);
    }
}

TEST_F(TabListTest, ClearCurrentTabEmptiesOnlyItsView)
{
    openAll({"#a", "#b"});
    tabs.addLineToTab("#a", "one");
    tabs.addLineToTab("#b", "two");
    tabs.selectTab(1);
    tabs.clearCurrentTab(); // the red notice comes through the print path (printer_test)
    // Clears are counted per view, which shows that the other two views were not touched and that
    // "#b" kept its line.
    EXPECT_EQ(viewAt(tabs, 1)->clears, 1);
    EXPECT_TRUE(viewAt(tabs, 1)->lines.isEmpty());
    EXPECT_FALSE(tabs.tabAt(1).hasNewText);
    EXPECT_EQ(viewAt(tabs, 2)->lines, QStringList{"two"});
    EXPECT_EQ(viewAt(tabs, 2)->clears, 0);
    EXPECT_EQ(viewAt(tabs, 0)->clears, 0);
}

TEST_F(TabListTest, OnlyTheCurrentViewReachingItsEndClearsTheMark)
{
    openAll({"#a", "#b"});
    tabs.selectTab(1);
    // Scrolled back, so even the current tab is marked when a line arrives.
    viewAt(tabs, 1)->nearEnd = false;
    tabs.addLineToTab("#a", "out of sight");
    ASSERT_TRUE(tabs.tabAt(1).hasNewText);

    // Neither another tab's view nor a null one may clear the mark; it takes the view of the
    // current tab.
    tabs.markCurrentTabSeen(viewAt(tabs, 2));
    EXPECT_TRUE(tabs.tabAt(1).hasNewText);
    tabs.markCurrentTabSeen(nullptr);
    EXPECT_TRUE(tabs.tabAt(1).hasNewText);
    const int repaints = host.repaints;
    tabs.markCurrentTabSeen(viewAt(tabs, 1));
    EXPECT_FALSE(tabs.tabAt(1).hasNewText);
    EXPECT_EQ(host.repaints, repaints + 1);
    // Nothing to clear: no repaint.
    tabs.markCurrentTabSeen();
    EXPECT_EQ(host.repaints, repaints + 1);
}

TEST_F(TabListTest, FontChangesReachEveryViewAndTheEndDestroysThemAll)
{
    openAll({"#a", "#b"});
    tabs.applyChatFont();
    for (int i = 0; i < tabs.count(); ++i) {
        EXPECT_EQ(viewAt(tabs, i)->fontChanges, 1);
    }
    // This removes "System" as well, which closeTab() refuses to do.
    tabs.destroyAllTabs();
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_TRUE(host.alive.empty());
    EXPECT_EQ(tabs.currentView(), nullptr);
    EXPECT_TRUE(tabs.currentTabName().isEmpty());
    // Slot 0 can still be read with no tabs open and must be empty.
    EXPECT_TRUE(tabs.tabAt(0).name.isEmpty());
    EXPECT_FALSE(tabs.addLineToTab("System", "x"));
}

TEST_F(TabListTest, CloseCurrentTabWithoutAConnection)
{
    TrafficCounters counters;
    // The session is never connected, so there is no server that could answer a PART.
    IrcSession session(counters);
    SessionChannels offline(session);
    openAll({"#a", "bob"});

    tabs.closeCurrentTab(offline); // "System" stays
    EXPECT_EQ(tabs.count(), 3);

    tabs.selectTab(1); // a channel, but nothing to part from
    tabs.closeCurrentTab(offline);
    EXPECT_EQ(names(), (QStringList{"System", "bob"}));
    // Closing the current tab this way leaves index 0 selected, where plain closeTab() would leave
    // nothing current.
    expectOnlyShown(0);

    // An unknown name deselects everything, which sets up the case of no current tab.
    tabs.selectTabByName("nobody"); // nothing current: nothing to close
    tabs.closeCurrentTab(offline);
    EXPECT_EQ(tabs.count(), 2);
}

/// The same list with a session connected to a loopback peer that reads what is sent.
class TabListSessionTest : public test::SessionRig {
protected:
    // Connects and reads the three registration lines, so that sentLines() later returns just what
    // the test itself caused. The base SetUp() runs first, since the server's port is needed for
    // the request.
    void SetUp() override
    {
        test::SessionRig::SetUp();
        ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.nick = "me";
        request.user = "me";
        request.fullName = "Me";
        ASSERT_EQ(session.connect(request), ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        ASSERT_EQ(peer->readLine(), QByteArray("NICK me"));
        ASSERT_EQ(peer->readLine(), QByteArray("USER me * 0 :Me"));
    }

    /// The lines the peer receives up to a marker sent after them.
    std::vector<QByteArray> sentLines()
    {
        // Lines on one connection arrive in order, so once the marker is read, everything sent
        // earlier has been read too. This lets a test show that nothing was sent without waiting
        // for a timeout.
        sendRaw(session, "MARK");
        std::vector<QByteArray> result;
        for (;;) {
            std::optional<QByteArray> line = peer->readLine();
            // A missing line also ends the loop, with a recorded failure and whatever was
            // collected so far, so a lost marker can't hang the test.
            if (!line || *line == "MARK") {
                EXPECT_TRUE(line.has_value()) << "marker never came";
                return result;
            }
            result.push_back(*line);
        }
    }

    RecordingHost host;
    TabList tabs{host};
    SessionChannels channels{session};
};

TEST_F(TabListSessionTest, CloseCurrentTabPartsAJoinedChannelAndKeepsTheTab)
{
    ASSERT_TRUE(tabs.openTab("System"));
    ASSERT_TRUE(tabs.openTab(QString::fromUtf8("#café")));
    ASSERT_TRUE(tabs.selectTab(1));
    // In code page 1252 "é" is the single byte E9, which is what the peer must see.
    session.setCodePage(1252);
    tabs.closeCurrentTab(channels);
    EXPECT_EQ(sentLines(), std::vector<QByteArray>{"PART #caf\xE9"});
    // Just the PART goes out here; the tab stays open and current.
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.currentIndex(), 1);
}

TEST_F(TabListSessionTest, CloseCurrentTabClosesAKickedChannelOrAQueryWithoutPart)
{
    ASSERT_TRUE(tabs.openTab("System"));
    ASSERT_TRUE(tabs.openTab("#kicked"));
    ASSERT_TRUE(tabs.openTab("bob"));
    // Marking the channel as left is what turns closing it from sending PART into removing the
    // tab. The name is given in capitals to cover lookup in another letter case.
    tabs.setTabLeft("#KICKED", true);
    EXPECT_TRUE(tabs.isTabLeft("#kicked"));
    EXPECT_FALSE(tabs.isTabLeft("bob"));
    EXPECT_FALSE(tabs.isTabLeft("#none"));

    tabs.selectTab(1);
    tabs.closeCurrentTab(channels);
    // "bob" has moved from index 2 to 1 by now, so it is selected by name.
    tabs.selectTabByName("bob");
    tabs.closeCurrentTab(channels);
    tabs.closeCurrentTab(channels); // "System" now
    // The marker alone arrived: neither the left channel, the query nor "System" sent a line.
    EXPECT_EQ(sentLines(), std::vector<QByteArray>{});
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.currentTabName(), "System");
    EXPECT_TRUE(viewAt(tabs, 0)->shown);
}

TEST_F(TabListSessionTest, RejoinSendsJoinForEveryChannelTabButNotForQueries)
{
    ASSERT_TRUE(tabs.openTab("System"));
    ASSERT_TRUE(tabs.openTab("#a"));
    ASSERT_TRUE(tabs.openTab("bob"));
    ASSERT_TRUE(tabs.openTab(QString::fromUtf8("#über")));
    session.setCodePage(1252);
    tabs.rejoinTabs(channels);
    // "ü" is the one byte FC in code page 1252. The literal is split because "b" and "e" are hex
    // digits and would be read as part of the escape.
    EXPECT_EQ(sentLines(), (std::vector<QByteArray>{"JOIN #a", "JOIN #\xFC"
                                                               "ber"}));
    // Code page 65001 is UTF-8, so the same tab now goes out with two bytes, C3 BC. The name is
    // thus encoded when sent, not when the tab is opened.
    session.setCodePage(65001);
    tabs.rejoinTabs(channels);
    EXPECT_EQ(sentLines(), (std::vector<QByteArray>{"JOIN #a", "JOIN #\xC3\xBC"
                                                               "ber"}));
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

// A nick that equals "System" in any letter case would collide with the system tab, so it gets a
// suffix and keeps its own spelling. Longer names such as "Systems" or "#System" can't collide and
// pass unchanged.
TEST(QueryTabName, NicksSpelledLikeTheSystemTabGetANameOfTheirOwn)
{
    const struct {
        const char* nick;
        const char* tab;
    } cases[] = {
        {"System", "System (query)"},
        {"system", "system (query)"},
        {"SYSTEM", "SYSTEM (query)"},
        {"Systems", "Systems"},
        {"bob", "bob"},
        {"#System", "#System"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nick);
        const QString tab = queryTabName(QString::fromLatin1(c.nick));
        EXPECT_EQ(tab, QString::fromLatin1(c.tab));
        // The way back must give the nick again, since messages go to the nick and not to the
        // tab's name.
        EXPECT_EQ(messageTarget(tab), QString::fromLatin1(c.nick));
        // Compared without regard to case because the list refuses a second tab whose name differs
        // just in case.
        EXPECT_NE(QString::compare(tab, QStringLiteral("System"), Qt::CaseInsensitive), 0);
    }
    // A name that merely ends like one is left as it is.
    EXPECT_EQ(messageTarget(QStringLiteral("bob (query)")), QStringLiteral("bob (query)"));
}

TEST(TabListSystem, NoNameClosesTheSystemTab)
{
    test::RecordingHost host;
    TabList tabs(host);
    ASSERT_TRUE(tabs.openTab(QStringLiteral("System")));
    ASSERT_TRUE(tabs.openTab(QStringLiteral("#x")));
    // The refusal has to hold for each spelling, as closeTab() finds tabs in any letter case.
    for (const char* name : {"System", "system", "SYSTEM"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(tabs.closeTab(QString::fromLatin1(name)));
        EXPECT_EQ(tabs.count(), 2);
        EXPECT_EQ(tabs.tabNameAt(0), QStringLiteral("System"));
    }
    // An ordinary tab does close when named in another case, so the refusals above come from the
    // name "System" and not from a failed lookup.
    EXPECT_TRUE(tabs.closeTab(QStringLiteral("#X")));
}

} // namespace
} // namespace tavlo
