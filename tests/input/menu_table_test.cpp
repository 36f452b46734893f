// The menus as data: the rows, the state rules and the commands they run.

#include "input/command_ids.h"
#include "input/menu_table.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tavlo {
namespace {

/// Records which commands ran.
class RecordingCommands final : public MenuCommands {
public:
    // Each override appends one string, so a test can check which command ran, how often and in
    // what order. Commands that take an argument append it to their word: selectTab(4) leaves
    // "select4", and editInput leaves "edit" followed by the number it was given.
    void connect() override { calls.push_back("connect"); }
    void disconnect() override { calls.push_back("disconnect"); }
    void quit() override { calls.push_back("quit"); }
    void toggleAutoScroll() override { calls.push_back("autoscroll"); }
    void toggleClickToCopy() override { calls.push_back("clicktocopy"); }
    void clearCurrentTab() override { calls.push_back("clear"); }
    void closeCurrentTab() override { calls.push_back("close"); }
    void selectTab(int index) override { calls.push_back("select" + std::to_string(index)); }
    void recallHistory(int entry) override { calls.push_back("recall" + std::to_string(entry)); }
    void insertIntoInput(const QString& text) override
    {
        calls.push_back("insert:" + text.toStdString());
    }
    void editInput(int command) override { calls.push_back("edit" + std::to_string(command)); }
    void requestTopic() override { calls.push_back("topic"); }
    void toggleUsersList() override { calls.push_back("userslist"); }
    void showColourPicker() override { calls.push_back("colours"); }
    void showAbout() override { calls.push_back("about"); }
    void openQuickHelp() override { calls.push_back("help"); }
    void preferences() override { calls.push_back("preferences"); }
    void trafficCounter() override { calls.push_back("traffic"); }
    void selectMacros() override { calls.push_back("macros"); }
    void addToMacros() override { calls.push_back("addmacro"); }
    // Grows for the life of the object and is not cleared, so a test that wants to see a single
    // command's effect needs a fresh RecordingCommands.
    std::vector<std::string> calls;
};

// Looks up a row for tests that go on to use it. The number must have a row, because the pointer
// is dereferenced after an expectation that records a failure without ending the test. For numbers
// that may have no row, call findMenuRow and compare the pointer, as the first test does.
const MenuRow& row(int number)
{
    const MenuRow* found = findMenuRow(number);
    EXPECT_NE(found, nullptr) << number;
    return *found;
}

TEST(MenuTable, EveryCommandHasARow)
{
    // The numbers are written out here and not read from the table, so a row that drops out of the
    // table fails under its own number. A new command has to be added to this list by hand to be
    // covered.
    std::vector<int> numbers = {Cmd::UsersList,
                                Cmd::SelectMacros,
                                Cmd::AddToMacros,
                                Cmd::TextJoin,
                                Cmd::TextMe,
                                Cmd::TextMode,
                                Cmd::TextPart,
                                Cmd::TextNotice,
                                Cmd::TextNick,
                                Cmd::TextTopic,
                                Cmd::TextQuery,
                                Cmd::TextAway,
                                Cmd::Colors,
                                Cmd::Bold,
                                Cmd::Underline,
                                Cmd::Normal,
                                Cmd::CloseCurrentTab,
                                Cmd::ClearCurrentTab,
                                Cmd::RequestTopic,
                                Cmd::About,
                                Cmd::QuickHelp,
                                Cmd::TrafficCounter,
                                Cmd::Preferences,
                                Cmd::Connect,
                                Cmd::Disconnect,
                                Cmd::EnableAutoScroll,
                                Cmd::ClickToCopy,
                                Cmd::Quit,
                                Cmd::Undo,
                                Cmd::Cut,
                                Cmd::Copy,
                                Cmd::PasteText,
                                Cmd::Delete,
                                Cmd::SelectAll};
    // LastMessages and SwitchToTab are arrays of command numbers. Taking them from begin to end
    // covers every slot, even if the arrays grow.
    numbers.insert(numbers.end(), std::begin(Cmd::LastMessages), std::end(Cmd::LastMessages));
    numbers.insert(numbers.end(), std::begin(Cmd::SwitchToTab), std::end(Cmd::SwitchToTab));
    for (const int number : numbers) {
        SCOPED_TRACE(number);
        EXPECT_NE(findMenuRow(number), nullptr);
    }
    // A number without a row gives null, which callers have to be ready for.
    EXPECT_EQ(findMenuRow(12345), nullptr);
    EXPECT_EQ(menuTitle(MenuId::Commands), QStringLiteral("Commands"));
    EXPECT_EQ(menuTitle(MenuId::Menu), QStringLiteral("Menu"));
}

TEST(MenuTable, JoinSitsInCommandsAndInTextCommands)
{
    // A command number is not unique within a menu: the flat row list holds TextJoin twice. A
    // lookup by number returns a single row, so code that needs both places has to walk menuRows,
    // as this loop does.
    int count = 0;
    for (const MenuRow& r : menuRows(MenuId::Commands)) {
        count += r.number == Cmd::TextJoin ? 1 : 0;
    }
    EXPECT_EQ(count, 2);
}

TEST(MenuTable, StateRules)
{
    // The base state that the others copy. Its auto scroll and click to copy keep their defaults,
    // and the cases below rely on these being on and off. The two null names at the end stand for
    // tab slots with nothing in them.
    MenuStateInputs idle;
    idle.currentTabName = QStringLiteral("System");
    idle.tabNames = {QStringLiteral("System"), QStringLiteral("#a&b"),
                     QStringLiteral("#a-very-long-channel-name"), QString(), QString()};
    MenuStateInputs connecting = idle;
    connecting.connecting = true;
    // Differs from idle in more than the connection: it sits in a channel tab and has both toggles
    // reversed. One set of inputs thus serves the Disconnect, Close Current Tab, auto scroll and
    // click to copy cases, so changing a field here affects several rows of the table.
    MenuStateInputs connected = idle;
    connected.connected = true;
    connected.currentTabName = QStringLiteral("#a&b");
    connected.autoScroll = false;
    connected.clickToCopy = true;
    MenuStateInputs waiting = idle; // a lost connection waits for its retry
    waiting.retryPending = true;
    MenuStateInputs typed = idle;
    typed.inputHasText = true;

    struct Case {
        const char* name;
        int number;
        const MenuStateInputs& inputs;
        bool enabled;
        bool checked;
        QString text;
    };
    // Connect is enabled while there is neither a connection nor an attempt at one; Disconnect is
    // enabled while there is something to stop, and a waiting retry counts. In the waiting state
    // both are therefore enabled. Tab names are cut to 20 characters, so
    // "#a-very-long-channel-name" becomes "#a-very-long-channel". An & is doubled because Qt reads
    // a single one in menu text as the mark of a shortcut letter.
    const Case cases[] = {
        {"connect while idle", Cmd::Connect, idle, true, false, QStringLiteral("Connect")},
        {"disconnect while idle", Cmd::Disconnect, idle, false, false,
         QStringLiteral("Disconnect")},
        {"connect while connecting", Cmd::Connect, connecting, false, false,
         QStringLiteral("Connect")},
        {"disconnect while connecting", Cmd::Disconnect, connecting, true, false,
         QStringLiteral("Disconnect")},
        {"connect while connected", Cmd::Connect, connected, false, false,
         QStringLiteral("Connect")},
        {"disconnect while connected", Cmd::Disconnect, connected, true, false,
         QStringLiteral("Disconnect")},
        {"connect while a retry waits", Cmd::Connect, waiting, true, false,
         QStringLiteral("Connect")},
        {"disconnect calls a waiting retry off", Cmd::Disconnect, waiting, true, false,
         QStringLiteral("Disconnect")},
        {"close in System", Cmd::CloseCurrentTab, idle, false, false,
         QStringLiteral("Close Current Tab")},
        {"close in a channel", Cmd::CloseCurrentTab, connected, true, false,
         QStringLiteral("Close Current Tab")},
        {"clear in System", Cmd::ClearCurrentTab, idle, true, false,
         QStringLiteral("Clear Current Tab")},
        {"tab 1", Cmd::SwitchToTab[0], idle, true, false, QStringLiteral("System")},
        {"tab 2 escapes &", Cmd::SwitchToTab[1], idle, true, false, QStringLiteral("#a&&b")},
        {"tab 3 cut at 20", Cmd::SwitchToTab[2], idle, true, false,
         QStringLiteral("#a-very-long-channel")},
        {"tab 4 empty", Cmd::SwitchToTab[3], idle, false, false, QStringLiteral("<empty>")},
        {"tab 5 empty", Cmd::SwitchToTab[4], idle, false, false, QStringLiteral("<empty>")},
        {"auto scroll on", Cmd::EnableAutoScroll, idle, true, true,
         QStringLiteral("Enable Auto Scroll")},
        {"auto scroll off", Cmd::EnableAutoScroll, connected, true, false,
         QStringLiteral("Enable Auto Scroll")},
        {"click to copy off", Cmd::ClickToCopy, idle, true, false, QStringLiteral("Click to Copy")},
        {"click to copy on", Cmd::ClickToCopy, connected, true, true,
         QStringLiteral("Click to Copy")},
        {"preferences", Cmd::Preferences, idle, true, false, QStringLiteral("Preferences...")},
        {"add to macros with an empty input box", Cmd::AddToMacros, idle, false, false,
         QStringLiteral("Add to Macros")},
        {"add to macros with text typed", Cmd::AddToMacros, typed, true, false,
         QStringLiteral("Add to Macros")},
        {"quit", Cmd::Quit, connected, true, false, QStringLiteral("Quit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is worked out from the row and the inputs alone, so no window or menu has to
        // exist for this test.
        const MenuItemState state = menuItemState(row(c.number), c.inputs);
        EXPECT_EQ(state.enabled, c.enabled);
        EXPECT_EQ(state.checked, c.checked);
        EXPECT_EQ(state.text, c.text);
    }
}

TEST(MenuTable, LastMessagesShowTheNewestFirst)
{
    // The history fills from its end: the newest line is entry 9 and unused entries before the
    // oldest line stay empty. Menu position k therefore shows entry 9 - k, so position 0 shows
    // "third" and position 2 shows entry 7.
    MenuStateInputs inputs;
    // Three lines sent, the third newest: entries 7, 8 and 9.
    inputs.history[7] = QStringLiteral("first & only");
    inputs.history[8] = QStringLiteral("a line of thirty characters..");
    inputs.history[9] = QStringLiteral("third");
    // Just the first three texts are given, since the loop reads expected[k] only for k below 3.
    // The second is its line cut to 20 characters, and the third has its & doubled, the same
    // treatment that tab names get.
    const QString expected[10] = {QStringLiteral("third"), QStringLiteral("a line of thirty cha"),
                                  QStringLiteral("first && only")};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const MenuItemState state = menuItemState(row(Cmd::LastMessages[k]), inputs);
        // Positions 3 to 9 point at entries 6 down to 0, which hold nothing, so they are disabled
        // and show the placeholder.
        EXPECT_EQ(state.enabled, k < 3);
        EXPECT_EQ(state.text, k < 3 ? expected[k] : QStringLiteral("<empty>"));
    }
}

TEST(MenuTable, EditStatesFollowTheInputBox)
{
    struct Case {
        const char* name;
        bool canUndo;
        // Start and end are offsets into the box's text with the end exclusive, so 1 to 3 selects
        // two characters and equal values select none.
        int start, end, length;
        bool undo, cutCopyDelete, selectAll;
    };
    // Cut, Copy and Delete need a selection, that is, start and end must differ. Select All needs
    // something still unselected: with 0 to 5 of 5 nothing is left to add, and an empty box has
    // nothing to select, so both disable it. Undo follows its flag whatever the selection is.
    const Case cases[] = {
        {"nothing selected", true, 2, 2, 5, true, false, true},
        {"part selected", false, 1, 3, 5, false, true, true},
        {"all selected", true, 0, 5, 5, true, true, false},
        {"empty box", false, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuStateInputs in;
        in.inputCanUndo = c.canUndo;
        in.inputSelectionStart = c.start;
        in.inputSelectionEnd = c.end;
        in.inputLength = c.length;
        EXPECT_EQ(menuItemState(row(Cmd::Undo), in).enabled, c.undo);
        for (const int number : {Cmd::Cut, Cmd::Copy, Cmd::Delete}) {
            EXPECT_EQ(menuItemState(row(number), in).enabled, c.cutCopyDelete) << number;
        }
        EXPECT_EQ(menuItemState(row(Cmd::SelectAll), in).enabled, c.selectAll);
        // Paste stays enabled in all four cases, even for an empty box, as it depends on neither
        // the selection nor the text.
        EXPECT_TRUE(menuItemState(row(Cmd::PasteText), in).enabled);
    }
}

TEST(MenuTable, CommandsRunTheirActions)
{
    struct Case {
        int number;
        bool runs;
        const char* call;
    };
    // LastMessages counts from the newest line while recallHistory takes a history entry, so
    // position 0 recalls entry 9, position 4 entry 5 and position 9 entry 0. Tab indexes are
    // passed on from zero unchanged. The slash commands insert their text with a blank at the end,
    // so the user can type the argument straight on. Edit commands all go through editInput, which
    // tells them apart by number.
    const Case cases[] = {
        {Cmd::Connect, true, "connect"},
        {Cmd::Disconnect, true, "disconnect"},
        {Cmd::Quit, true, "quit"},
        {Cmd::EnableAutoScroll, true, "autoscroll"},
        {Cmd::ClickToCopy, true, "clicktocopy"},
        {Cmd::ClearCurrentTab, true, "clear"},
        {Cmd::CloseCurrentTab, true, "close"},
        {Cmd::SwitchToTab[0], true, "select0"},
        {Cmd::SwitchToTab[1], true, "select1"},
        {Cmd::SwitchToTab[4], true, "select4"},
        {Cmd::About, true, "about"},
        {Cmd::QuickHelp, true, "help"},
        {Cmd::UsersList, true, "userslist"},
        {Cmd::Colors, true, "colours"},
        {Cmd::TextMode, true, "insert:/mode "},
        {Cmd::TextPart, true, "insert:/part "},
        {Cmd::TextNotice, true, "insert:/notice "},
        {Cmd::TextTopic, true, "insert:/topic "},
        {Cmd::TextQuery, true, "insert:/query "},
        {Cmd::Cut, true, "edit57635"},
        {Cmd::Copy, true, "edit57634"},
        {Cmd::PasteText, true, "edit57637"},
        {Cmd::SwitchToTab[2], true, "select2"},
        {Cmd::SwitchToTab[3], true, "select3"},
        {Cmd::Preferences, true, "preferences"},
        {Cmd::TrafficCounter, true, "traffic"},
        {Cmd::SelectMacros, true, "macros"},
        {Cmd::AddToMacros, true, "addmacro"},
        {Cmd::LastMessages[0], true, "recall9"},
        {Cmd::LastMessages[4], true, "recall5"},
        {Cmd::LastMessages[9], true, "recall0"},
        {Cmd::TextJoin, true, "insert:/j "},
        {Cmd::TextMe, true, "insert:/me "},
        {Cmd::TextNick, true, "insert:/nick "},
        {Cmd::TextAway, true, "insert:/away "},
        {Cmd::Bold, true, "insert:\x02"},
        {Cmd::Underline, true, "insert:\x1f"},
        {Cmd::Normal, true, "insert:\x0f"},
        {Cmd::Undo, true, "edit57643"},
        {Cmd::Delete, true, "edit40130"},
        {Cmd::SelectAll, true, "edit40131"},
        {Cmd::RequestTopic, true, "topic"},
        {99999, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // A new recorder for each case keeps earlier calls out of the comparison below.
        RecordingCommands commands;
        EXPECT_EQ(runMenuCommand(commands, c.number), c.runs);
        if (c.runs) {
            // Comparing the whole vector also catches a command that runs its action twice or sets
            // off a second one.
            EXPECT_EQ(commands.calls, std::vector<std::string>{c.call});
        } else {
            // An unknown number has to return false and also leave the commands untouched; the
            // empty call text in its case is not read.
            EXPECT_TRUE(commands.calls.empty());
        }
    }
}

TEST(MenuTable, SubmenusHoldTheirItems)
{
    // Server > Connect, Disconnect.
    const auto rows = menuRows(MenuId::Menu);
    // Stops the test before rows[0] to rows[2] are read from a list that is too short.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, RowKind::Submenu);
    EXPECT_EQ(QString::fromUtf16(rows[0].text), QStringLiteral("Server"));
    EXPECT_EQ(rows[1].number, Cmd::Connect);
    // Submenus are not nested objects: the items follow their Submenu row in the same flat list,
    // and depth says how far in they sit. Row order therefore matters, and moving Connect away
    // from behind "Server" would change the submenu it belongs to.
    EXPECT_EQ(rows[1].depth, 1);
    EXPECT_EQ(rows[2].number, Cmd::Disconnect);
    EXPECT_EQ(rows[2].depth, 1);
}

} // namespace
} // namespace tavlo
