// The Preferences sheet's real widgets: every page's fields load from the settings and store
// into them at OK, Cancel stores nothing, a page never shown stores nothing, the Server page's
// entries, and the settings file after OK.

#include "settings/preferences/preferences_sheet.h"

#include "platform/secret_store.h"
#include "settings/preferences/preferences_page.h"
#include "settings/preferences/server_page.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "sheet_helpers.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <variant>

namespace tavlo {
namespace {

using Page = PreferencesPageId;
using test::pageControl;

/// A control's state as text: an edit's text, "1"/"0" for a check box, a list's row.
QString shownValue(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->text();
    }
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (auto* list = qobject_cast<QComboBox*>(control)) {
        // An editable list holds a value of its own; a plain one the row chosen.
        return list->isEditable() ? list->currentText() : QString::number(list->currentIndex());
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
        return text->toPlainText();
    }
    // A null control ends up here as well, since each qobject_cast of null gives null. The failure
    // is recorded and the test goes on with an empty text.
    ADD_FAILURE() << "no such control kind";
    return {};
}

/// Changes a control as the user would: typing replaces an edit's text, a click toggles a
/// check box, a list row is chosen.
void editValue(QWidget* control, const QString& value)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        test::typeInto(edit, value);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // A click toggles, so clicking a box that already has the wanted state would turn it the
        // wrong way.
        if (shownValue(box) != value) {
            // The click lands near the left edge, on the box itself. A check box can be wider than
            // its label, and a click in the empty space behind the text would not toggle it.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        }
    } else if (auto* list = qobject_cast<QComboBox*>(control); list && list->isEditable()) {
        // An editable list is also a QComboBox, so this case has to come before the plain one,
        // which would take the text for a row number.
        test::typeInto(list->lineEdit(), value);
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        // The value is the row as text, the same form that shownValue returns for a plain list.
        list->setCurrentIndex(value.toInt());
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
        text->clear();
        // Splitting an empty value gives one empty line, so the box simply stays cleared. For
        // "a\nb" the loop types "a", Return, "b", which makes the line break come from a key press
        // and not from pasted text.
        const QStringList lines = value.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(text, Qt::Key_Return);
            }
            QTest::keyClicks(text, lines[i]);
        }
    }
}

/// One field of a table page: how the settings hold it and what the test puts there.
struct FieldCase {
    // The page and the control's name together find the widget.
    Page page;
    const char* control;
    // A pointer to the member, in one of three types, lets a single table cover text, number and
    // switch settings. A setting of another type needs a new alternative here and a look at the
    // branches of get and set.
    std::variant<QString Settings::*, std::uint32_t Settings::*, bool Settings::*> field;
    QString before; ///< the setting before the sheet opens (as text)
    QString shown;  ///< what the control shows
    QString typed;  ///< what the user enters
    QString stored; ///< the setting after OK
};

// Reads the setting in the same text form the table uses. std::visit picks the member pointer's
// type at compile time; a bool goes through the number branch and comes out as "1" or "0", just as
// shownValue reports a check box.
QString get(const Settings& s, const FieldCase& c)
{
    return std::visit(
        [&](auto member) -> QString {
            const auto& value = s.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
                return value;
            } else {
                return QString::number(value);
            }
        },
        c.field);
}

// The counterpart of get: it writes the table's text into the setting. For a switch only "1" means
// on, and text that is not a number gives 0 in a number setting.
void set(Settings& s, const FieldCase& c, const QString& text)
{
    std::visit(
        [&](auto member) {
            auto& value = s.*member;
            using V = std::decay_t<decltype(value)>;
            // The choice has to be made at compile time, since the lambda is compiled once for
            // each member type and assigning a QString to a bool would not build.
            if constexpr (std::is_same_v<V, QString>) {
                value = text;
            } else if constexpr (std::is_same_v<V, bool>) {
                value = text == QStringLiteral("1");
            } else {
                value = text.toUInt();
            }
        },
        c.field);
}

// Text longer than a field allows, with its expected cut beside it. The length of a stored text
// thus tells whether its page has handled it.
const QString Long300(300, u'n');
const QString Cut254(254, u'n');

std::vector<FieldCase> fieldCases()
{
    using S = Settings;
    // In each row the text typed differs from the setting before, so a field that is not stored
    // cannot pass by chance. Shown and stored text are given apart because they may differ:
    // "/home/me/Logs/" is stored without its last slash. The Server page's fields and the font
    // family depend on other controls and have tests of their own. A new row must keep before and
    // typed different.
    return {
        {Page::User, "Nick", &S::Nick, "alice", "alice", "bob", "bob"},
        {Page::User, "AltNick", &S::AltNick, "alice_", "alice_", "bob_", "bob_"},
        {Page::User, "User", &S::User, "al", "al", "bobuser", "bobuser"},
        {Page::User, "FullName", &S::FullName, "Alice A", "Alice A", "Bob B", "Bob B"},
        {Page::User, "Email", &S::Email, "a@x", "a@x", "b@y", "b@y"},
        {Page::User, "ByeMsg", &S::ByeMsg, "", "", "so long", "so long"},
        {Page::Notifications, "NewMsgSound", &S::NewMsgSound, "0", "0", "1", "1"},
        {Page::Notifications, "SndFile", &S::SndFile, "message.wav", "message.wav", "/s/new.wav",
         "/s/new.wav"},
        {Page::Notifications, "Vibrate", &S::Vibrate, "1", "1", "0", "0"},
        {Page::Notifications, "PvtMsgSound", &S::PvtMsgSound, "1", "1", "0", "0"},
        {Page::Notifications, "PvtSndFile", &S::PvtSndFile, "a.wav", "a.wav", "/s/p.wav",
         "/s/p.wav"},
        {Page::Notifications, "PvtVibrate", &S::PvtVibrate, "0", "0", "1", "1"},
        {Page::Notifications, "PvtBalloon", &S::PvtBalloon, "0", "0", "1", "1"},
        {Page::Notifications, "Highlights", &S::Highlights, "", "", "release, deploy",
         "release, deploy"},
        {Page::Notifications, "HighlightSound", &S::HighlightSound, "0", "0", "1", "1"},
        {Page::Notifications, "HighlightBalloon", &S::HighlightBalloon, "1", "1", "0", "0"},
        {Page::Misc, "Logging", &S::Logging, "0", "0", "1", "1"},
        {Page::Misc, "LogPath", &S::LogPath, "/l", "/l", "/home/me/Logs/", "/home/me/Logs"},
        {Page::Misc, "ff", &S::ff, "2", "2", "1", "1"},
        {Page::Misc, "fs", &S::fs, "1", "1", "2", "2"},
        {Page::Misc, "Theme", &S::Theme, "2", "2", "1", "1"},
        {Page::Misc, "TouchSizes", &S::TouchSizes, "1", "1", "2", "2"},
        {Page::Misc, "PreventSuspend", &S::PreventSuspend, "1", "1", "0", "0"},
        {Page::Misc, "NickColours", &S::NickColours, "1", "1", "0", "0"},
        {Page::Misc, "TypingNotices", &S::TypingNotices, "0", "0", "1", "1"},
        {Page::Misc, "TimeStampFormat", &S::TimeStampFormat, "HH:mm", "HH:mm", "HH:mm:ss",
         "HH:mm:ss"},
        {Page::Misc, "SendPace", &S::SendPace, "2000", "2000", "500", "500"},
        {Page::Ident, "Identd", &S::Identd, "0", "0", "1", "1"},
        {Page::Ident, "UserID", &S::UserID, "uid", "uid", "other", "other"},
        {Page::Ident, "UNIX", &S::UNIX, "UNIX", "UNIX", "Linux", "Linux"},
        {Page::Ident, "IDPort", &S::IDPort, "113", "113", "1113", "1113"},
    };
}

class PreferencesSheetTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts from default settings.
    // Sheets are made inside the tests because they have to be built after the settings are filled
    // in.
    Settings settings;
};

TEST_F(PreferencesSheetTest, EveryTableFieldLoadsAndStores)
{
    const std::vector<FieldCase> cases = fieldCases();
    // The values must be in place before the sheet is built, as its fields are loaded from them.
    for (const FieldCase& c : cases) {
        set(settings, c, c.before);
    }
    PreferencesSheet sheet(settings);
    test::showEveryPage(sheet);
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = pageControl<QWidget>(sheet, c.page, c.control);
        // Stops at a control that is not found, before the helpers below are handed a null
        // pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(shownValue(control), c.shown);
        editValue(control, c.typed);
        // Editing must stay inside the sheet. Checking right after each edit names the field that
        // wrote through too early.
        EXPECT_EQ(get(settings, c), c.before) << "stored before OK";
    }
    sheet.accept();
    // A second pass is needed because the settings change at accept, for all fields at once.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(get(settings, c), c.stored);
    }
}

TEST_F(PreferencesSheetTest, SendPaceIsStoredAtMostAMinute)
{
    struct Case {
        const char16_t* typed;
        std::uint32_t stored;
    };
    // One over the limit is brought down to MaxSendPace, but a number that does not fit 32 bits
    // has already been read as 0 and stays 0. An empty field gives 0 too.
    const Case cases[] = {{u"0", 0},          {u"60000", 60000}, {u"60001", MaxSendPace},
                          {u"9999999999", 0}, {u"", 0},          {u"1500", 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        // None of the expected results is 700, so a sheet that stored nothing would fail in each
        // case.
        settings.SendPace = 700;
        PreferencesSheet fresh(settings);
        fresh.showPage(Page::Misc);
        editValue(pageControl<QWidget>(fresh, Page::Misc, "SendPace"), QString::fromUtf16(c.typed));
        fresh.accept();
        EXPECT_EQ(settings.SendPace, c.stored);
    }
}

TEST_F(PreferencesSheetTest, TheFontListOffersTheInstalledFamilies)
{
    // Builds the expected list in the order Qt gives the families, leaving out the private ones,
    // which are meant for the system's own use and not for users to pick.
    QStringList installed;
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isPrivateFamily(family)) {
            installed.append(family);
        }
    }
    // With a single family there could be none that differs from the system's, and the cases below
    // need one.
    ASSERT_GE(installed.size(), 2);
    const QString system =
        QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    // The last family is used unless it is the system's own, then the first. It has to differ from
    // the one shown at the start: picking the row that is already current changes nothing in a
    // QComboBox, so no choice would be seen.
    const QString chosen = installed.back() != system ? installed.back() : installed.front();

    struct Case {
        const char* name;
        std::uint32_t ff;
        QString fontFace;
        QString shown;   // the family the list shows
        bool enabled;    // the list is in use
        int faceRow;     // then the face list is set to this row
        bool pickChosen; // and `chosen` is picked from the families
        std::uint32_t storedFf;
        QString storedFace;
    };
    const QString missing = QStringLiteral("No Such Font 9");
    // Row 1 of the face list is the one that uses a named family. The other rows disable the
    // family list but do not wipe the name, so switching back to row 1 later finds it again. For a
    // missing family the list shows the system's one while the stored name stays, which keeps a
    // settings file from another machine intact.
    const Case cases[] = {
        {"the system's font: the list shows it, unused", 0, "", system, false, 0, false, 0, ""},
        {"a family picked", 0, "", system, false, 1, true, 1, chosen},
        {"a named family loads as it is", 1, chosen, chosen, true, 1, false, 1, chosen},
        {"a family not installed shows the system's and stays until another is picked", 1, missing,
         system, true, 1, false, 1, missing},
        {"back to the fixed-width font keeps the family for later", 1, chosen, chosen, true, 2,
         false, 2, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own settings, since the values stored by one case would otherwise be
        // loaded by the next.
        Settings here;
        here.ff = c.ff;
        here.FontFace = c.fontFace;
        PreferencesSheet sheet(here);
        test::showEveryPage(sheet);
        auto* faces = pageControl<QComboBox>(sheet, Page::Misc, "ff");
        auto* families = pageControl<QComboBox>(sheet, Page::Misc, "FontFace");
        ASSERT_NE(faces, nullptr);
        ASSERT_NE(families, nullptr);
        QStringList listed;
        for (int i = 0; i < families->count(); ++i) {
            listed.append(families->itemText(i));
        }
        // Compares names and order, so a private or doubled family in the list would fail here.
        EXPECT_EQ(listed, installed);
        EXPECT_EQ(families->currentText(), c.shown);
        EXPECT_EQ(families->isEnabled(), c.enabled);
        faces->setCurrentIndex(c.faceRow);
        // The family list must follow the face list at once, not only when the sheet is opened
        // again.
        EXPECT_EQ(families->isEnabled(), c.faceRow == 1);
        if (c.pickChosen) {
            families->setCurrentIndex(families->findText(chosen));
        }
        sheet.accept();
        EXPECT_EQ(here.ff, c.storedFf);
        EXPECT_EQ(here.FontFace, c.storedFace);
    }
}

TEST_F(PreferencesSheetTest, OpensWithTheFocusInTheFirstField)
{
    PreferencesSheet sheet(settings);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    // Activation arrives as an event from the window system. Until then Qt reports no focus
    // widget, so the test has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Any widget inside the User page will do; the class name in the message shows where the focus
    // went instead.
    EXPECT_TRUE(sheet.page(Page::User)->isAncestorOf(focus)) << focus->metaObject()->className();
}

TEST_F(PreferencesSheetTest, CancelStoresNothing)
{
    const std::vector<FieldCase> cases = fieldCases();
    for (const FieldCase& c : cases) {
        set(settings, c, c.before);
    }
    PreferencesSheet sheet(settings);
    test::showEveryPage(sheet);
    for (const FieldCase& c : cases) {
        editValue(pageControl<QWidget>(sheet, c.page, c.control), c.typed);
    }
    auto* server = static_cast<ServerPage*>(sheet.page(Page::Server));
    // Choosing an entry is itself a change, as at OK it would make entry 3 the active one. Cancel
    // has to drop that along with the edited port.
    server->chooseEntry(3);
    editValue(pageControl<QWidget>(sheet, Page::Server, "Port"), QStringLiteral("7000"));
    sheet.reject();
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(get(settings, c), c.before);
    }
    // Neither value was set by this test; 0 and 6667 are the defaults the settings started with.
    EXPECT_EQ(settings.aserv, 0u);
    EXPECT_EQ(settings.servers[3].Port, 6667);
}

TEST_F(PreferencesSheetTest, OnlyShownPagesStore)
{
    settings.ff = 2;
    settings.Identd = true;
    settings.aserv = 1;
    // UserID belongs to the Ident page and Nick to the User page. Both are too long, so the one
    // that gets cut shows which page has stored.
    settings.UserID = Long300;
    settings.Nick = Long300;
    PreferencesSheet sheet(settings);
    // The User page counts as shown as soon as the sheet is built, without a call of showPage.
    EXPECT_TRUE(sheet.pageShown(Page::User));
    for (const Page p : {Page::Server, Page::Notifications, Page::Misc, Page::Ident}) {
        EXPECT_FALSE(sheet.pageShown(p));
    }
    sheet.accept();
    // Opening the User page alone cuts its texts; nothing else changes.
    EXPECT_EQ(settings.Nick, Cut254);
    // The full 300 characters are still there, so a page that was not opened does not touch even
    // text it would have had to cut.
    EXPECT_EQ(settings.UserID, Long300);
    EXPECT_EQ(settings.ff, 2u);
    EXPECT_TRUE(settings.Identd);
    EXPECT_EQ(settings.aserv, 1u);
}

TEST_F(PreferencesSheetTest, AFieldLeftAloneKeepsAChangeMadeMeanwhile)
{
    settings.Nick = QStringLiteral("old");
    settings.AltNick = QStringLiteral("alt");
    PreferencesSheet sheet(settings);
    // The server confirms a nick change while the sheet is open.
    settings.Nick = QStringLiteral("confirmed");
    // Editing a neighbour on the same page makes sure that the page does store. Nick must then be
    // left out field by field, or OK would put "old" back over the confirmed name.
    editValue(pageControl<QWidget>(sheet, Page::User, "AltNick"), QStringLiteral("newalt"));
    sheet.accept();
    EXPECT_EQ(settings.Nick, QStringLiteral("confirmed"));
    EXPECT_EQ(settings.AltNick, QStringLiteral("newalt"));
}

class ServerPageTest : public PreferencesSheetTest {
protected:
    void SetUp() override
    {
        // Each entry gets its own address, port and commands, so a mix-up between entries shows in
        // the values. Only entry 3 has a code page of the list other than 0.
        for (int i = 0; i < ServerCount; ++i) {
            ServerEntry& e = settings.servers[static_cast<std::size_t>(i)];
            e.Server = QStringLiteral("host%1.test").arg(i);
            e.Port = static_cast<std::uint16_t>(6660 + i);
            e.CodePage = i == 3 ? 1251 : 0;
            e.jcmd = QStringLiteral("/join #c%1\r\n/msg nickserv hi").arg(i);
        }
        settings.servers[4].CodePage = 437; // not in the list
        settings.servers[1].pwd = QStringLiteral("secret-one");
        settings.aserv = 0;
        // Built last, because the page loads the entries from the settings. A test that changes
        // the settings afterwards needs a sheet of its own.
        sheet = std::make_unique<PreferencesSheet>(settings);
        sheet->showPage(Page::Server);
        // The cast is unchecked and relies on the sheet holding a ServerPage under this id.
        page = static_cast<ServerPage*>(sheet->page(Page::Server));
    }

    QWidget* control(const char* name) { return pageControl<QWidget>(*sheet, Page::Server, name); }
    QComboBox* list(const char* name) { return pageControl<QComboBox>(*sheet, Page::Server, name); }

    // The sheet writes into the settings of the base class. Members of a derived class are
    // destroyed first, so the sheet is gone before the settings are. The page belongs to the sheet
    // and is only pointed to.
    std::unique_ptr<PreferencesSheet> sheet;
    ServerPage* page = nullptr;
};

TEST_F(ServerPageTest, ShowsTheActiveEntry)
{
    EXPECT_EQ(list("Servers")->count(), ServerCount);
    EXPECT_EQ(list("Servers")->currentIndex(), 0);
    EXPECT_EQ(shownValue(control("Address")), QStringLiteral("host0.test"));
    EXPECT_EQ(shownValue(control("Port")), QStringLiteral("6660"));
    // These are the locale's page, UTF-8 and the 16 pages that the fallback list offers.
    EXPECT_EQ(list("CodePage")->count(), 18);
    // Code page 0 is found at row 0, so an entry without a page of its own does not leave the list
    // empty.
    EXPECT_EQ(list("CodePage")->currentIndex(), 0);
    EXPECT_EQ(shownValue(control("AfterConnect")), QStringLiteral("/join #c0\n/msg nickserv hi"));
}

TEST_F(ServerPageTest, ChoosingAnEntryEditsItAndMakesItActiveAtOk)
{
    // Goes through the list itself, as a user would, and not through chooseEntry. Both ways have
    // to load the entry's fields.
    list("Servers")->setCurrentIndex(2);
    EXPECT_EQ(shownValue(control("Address")), QStringLiteral("host2.test"));
    editValue(control("Port"), QStringLiteral("7002"));
    sheet->accept();
    EXPECT_EQ(settings.aserv, 2u);
    EXPECT_EQ(settings.servers[2].Port, 7002);
    EXPECT_EQ(settings.activeServer().Server, QStringLiteral("host2.test"));
}

TEST_F(ServerPageTest, SwitchingKeepsTheEditsAndShowsEachEntrysCodePage)
{
    list("Servers")->setCurrentIndex(1);
    editValue(control("Address"), QStringLiteral("renamed.test"));
    editValue(control("AfterConnect"), QStringLiteral("/j #x\n/j #y"));
    // Row 17 is the last one and stands for 65001, as the stored value below shows.
    list("CodePage")->setCurrentIndex(17);
    list("Servers")->setCurrentIndex(3);
    EXPECT_EQ(list("CodePage")->currentIndex(), 2); // 1251
    list("Servers")->setCurrentIndex(4);
    // With no matching row the list shows nothing selected, instead of keeping the row of the
    // entry shown before.
    EXPECT_EQ(list("CodePage")->currentIndex(), -1); // 437 is not in the list
    // The list follows the edited address, and the others keep theirs.
    EXPECT_EQ(list("Servers")->itemText(1), QStringLiteral("renamed.test"));
    EXPECT_EQ(list("Servers")->itemText(3), QStringLiteral("host3.test"));
    // Coming back before OK shows that the page keeps the edits itself, as the settings do not
    // have them yet.
    list("Servers")->setCurrentIndex(1);
    EXPECT_EQ(shownValue(control("Address")), QStringLiteral("renamed.test"));
    // Entry 4 is left chosen so that OK meets a list with no row selected. Storing must then leave
    // 437 alone and not write a page read from row -1.
    list("Servers")->setCurrentIndex(4);
    sheet->accept();
    EXPECT_EQ(settings.servers[1].Server, QStringLiteral("renamed.test"));
    EXPECT_EQ(settings.servers[1].jcmd, QStringLiteral("/j #x\r\n/j #y"));
    EXPECT_EQ(settings.servers[1].CodePage, 65001u);
    EXPECT_EQ(settings.servers[4].CodePage, 437u); // nothing selected: kept
    EXPECT_EQ(settings.aserv, 4u);
}

TEST_F(ServerPageTest, TheFallbackListIsOfferedOnlyForAnEntryOnUtf8)
{
    // The fixture's sheet was built before these changes, so a fresh one is made below to load
    // them.
    settings.servers[0].CodePage = 65001;
    settings.servers[0].FallbackCodePage = 1251;
    settings.servers[2].CodePage = 65001;
    settings.servers[3].FallbackCodePage = 932; // kept, but unused while on 1251
    PreferencesSheet fresh(settings);
    fresh.showPage(Page::Server);
    auto* server = static_cast<ServerPage*>(fresh.page(Page::Server));
    auto* codePage = test::pageControl<QComboBox>(fresh, Page::Server, "CodePage");
    auto* fallback = test::pageControl<QComboBox>(fresh, Page::Server, "FallbackCodePage");

    // Every page but UTF-8 and the locale's, in the order of the code page list.
    ASSERT_EQ(fallback->count(), 16);
    // The rows carry the code page as item data, which is how they are found and read back. The
    // row numbers differ from those of the code page list, as two pages are left out.
    EXPECT_EQ(fallback->itemData(0).toUInt(), 866u);
    EXPECT_EQ(fallback->itemText(2), QStringLiteral("1252 Windows US"));
    EXPECT_EQ(fallback->itemData(15).toUInt(), 949u);
    EXPECT_EQ(fallback->findData(65001u), -1);
    EXPECT_EQ(fallback->findData(0u), -1);

    // isHidden looks at the widget's own state. isVisible would also need each parent up to the
    // window to be on screen.
    EXPECT_FALSE(fallback->isHidden());
    EXPECT_EQ(fallback->currentData().toUInt(), 1251u);
    server->chooseEntry(3);
    EXPECT_TRUE(fallback->isHidden()) << "an entry on 1251 falls back to 1251";
    // Hiding the list does not clear it: 932 is loaded and ready in case the entry goes over to
    // UTF-8.
    EXPECT_EQ(fallback->currentData().toUInt(), 932u);
    codePage->setCurrentIndex(codePage->findData(65001u));
    EXPECT_FALSE(fallback->isHidden()) << "offered as soon as UTF-8 is chosen";
    fallback->setCurrentIndex(fallback->findData(20866u));
    server->chooseEntry(2);
    EXPECT_FALSE(fallback->isHidden());
    // No fallback was set for entry 2, so 1252 is the default. Entry 4 confirms it at the end
    // without having been shown.
    EXPECT_EQ(fallback->currentData().toUInt(), 1252u);
    fallback->setCurrentIndex(fallback->findData(28595u));
    // Leaving entry 2 before OK makes its new choice depend on being kept at the switch, not on
    // being the entry on screen.
    server->chooseEntry(1);
    fresh.accept();

    EXPECT_EQ(settings.servers[0].FallbackCodePage, 1251u);
    EXPECT_EQ(settings.servers[3].CodePage, 65001u);
    EXPECT_EQ(settings.servers[3].FallbackCodePage, 20866u);
    EXPECT_EQ(settings.servers[2].FallbackCodePage, 28595u);
    EXPECT_EQ(settings.servers[4].FallbackCodePage, 1252u);
}

TEST_F(ServerPageTest, PortKeepsItsLowSixteenBits)
{
    struct Case {
        const char16_t* typed;
        std::uint16_t port;
    };
    // 70000 - 65536 = 4464, and 65536 leaves 0. A number over 32 bits is read as 0 first, so its
    // low bits do not turn up as a port.
    const Case cases[] = {
        {u"70000", 4464}, {u"65536", 0}, {u"", 0}, {u"9999999999", 0}, {u"6697", 6697}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        // Each sheet opens on entry 0, since that entry is active and none of the cases chooses
        // another.
        PreferencesSheet fresh(settings);
        fresh.showPage(Page::Server);
        editValue(pageControl<QWidget>(fresh, Page::Server, "Port"), QString::fromUtf16(c.typed));
        fresh.accept();
        EXPECT_EQ(settings.servers[0].Port, c.port);
    }
}

TEST_F(ServerPageTest, PasswordIsNeverShownAndReplacedOnlyWhenTyped)
{
    auto* password = static_cast<QLineEdit*>(control("Password"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->placeholderText().isEmpty()); // entry 0 has none
    list("Servers")->setCurrentIndex(1);
    // The field stays empty although a password is stored; only the placeholder tells the two
    // cases apart. An empty field at OK therefore has to mean "keep it", not "remove it".
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->placeholderText().isEmpty()); // says one is stored
    EXPECT_FALSE(password->placeholderText().contains(QStringLiteral("secret")));
    EXPECT_TRUE(static_cast<QToolButton*>(control("ClearPassword"))->isEnabled());
    sheet->accept();
    // Entry 1 was shown and confirmed with an empty field, and its password is still there.
    // Written as a comparison so that a failure does not print it.
    EXPECT_TRUE(settings.servers[1].pwd == QStringLiteral("secret-one"));

    PreferencesSheet second(settings);
    second.showPage(Page::Server);
    // The first OK left entry 1 active, so this sheet opens on it and the text goes to that entry.
    editValue(pageControl<QWidget>(second, Page::Server, "Password"), QStringLiteral("new-pass"));
    // Moving on before OK checks that the typed password stays with entry 1 and is not carried
    // over to entry 2, which is on screen when the sheet is accepted.
    static_cast<ServerPage*>(second.page(Page::Server))->chooseEntry(2);
    second.accept();
    EXPECT_TRUE(settings.servers[1].pwd == QStringLiteral("new-pass"));
    EXPECT_TRUE(settings.servers[2].pwd.isEmpty());

    // This entry has no usable password, only a stored text that is kept apart. The placeholder
    // must report it as well, or the user would take the entry for one without a password.
    settings.servers[3].unrecoveredPwd = QStringLiteral("v1:damaged");
    PreferencesSheet third(settings);
    third.showPage(Page::Server);
    auto* page3 = static_cast<ServerPage*>(third.page(Page::Server));
    page3->chooseEntry(3);
    EXPECT_FALSE(
        pageControl<QLineEdit>(third, Page::Server, "Password")->placeholderText().isEmpty());
    page3->chooseEntry(1);
    // Removing a password takes this button, as an empty field leaves it alone. It acts on the
    // entry shown, so entry 3 keeps its text even though it was visited just before.
    QTest::mouseClick(pageControl<QToolButton>(third, Page::Server, "ClearPassword"),
                      Qt::LeftButton);
    third.accept();
    EXPECT_TRUE(settings.servers[1].pwd.isEmpty());
    EXPECT_EQ(settings.servers[3].unrecoveredPwd, QStringLiteral("v1:damaged")); // untouched
}

TEST_F(ServerPageTest, SaslFieldsPerEntryAndTheirPasswordIsNeverShown)
{
    settings.servers[1].SASL = 1;
    settings.servers[1].SASLUser = QStringLiteral("alice");
    settings.servers[1].SASLPwd = QStringLiteral("sasl-secret");
    PreferencesSheet edit(settings);
    edit.showPage(Page::Server);
    auto* entries = static_cast<ServerPage*>(edit.page(Page::Server));
    const auto field = [&](const char* name) {
        return pageControl<QWidget>(edit, Page::Server, name);
    };
    auto* sasl = pageControl<QComboBox>(edit, Page::Server, "SASL");
    auto* password = pageControl<QLineEdit>(edit, Page::Server, "SASLPwd");
    EXPECT_EQ(sasl->currentIndex(), 0);
    EXPECT_TRUE(field("SASLUser")->isHidden()) << "no account field without PLAIN";
    entries->chooseEntry(1);
    // The row of the list is the stored number: 1 is PLAIN and 2 is EXTERNAL. Choosing the entry
    // also has to show or hide the account fields to match.
    EXPECT_EQ(sasl->currentIndex(), 1);
    EXPECT_FALSE(field("SASLUser")->isHidden());
    EXPECT_EQ(shownValue(field("SASLUser")), QStringLiteral("alice"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->placeholderText().isEmpty()); // says one is stored
    EXPECT_FALSE(password->placeholderText().contains(QStringLiteral("secret")));

    // Entry 2 gets EXTERNAL with a certificate and a required login; entry 1 keeps its
    // password, since nothing was typed.
    entries->chooseEntry(2);
    // EXTERNAL logs in by the client certificate, so the account field goes away, while the switch
    // for a required login still applies and stays.
    sasl->setCurrentIndex(2);
    EXPECT_TRUE(field("SASLUser")->isHidden());
    EXPECT_FALSE(field("SASLRequired")->isHidden());
    editValue(field("ClientCert"), QStringLiteral("/home/a/me.pem"));
    static_cast<QCheckBox*>(field("SASLRequired"))->setChecked(true);
    edit.accept();
    EXPECT_TRUE(settings.servers[1].SASLPwd == QStringLiteral("sasl-secret"));
    EXPECT_EQ(settings.servers[2].SASL, 2u);
    EXPECT_EQ(settings.servers[2].ClientCert, QStringLiteral("/home/a/me.pem"));
    EXPECT_TRUE(settings.servers[2].SASLRequired);

    PreferencesSheet clear(settings);
    clear.showPage(Page::Server);
    // The sheet before was confirmed on entry 2, so this one opens there and entry 1 has to be
    // chosen first.
    static_cast<ServerPage*>(clear.page(Page::Server))->chooseEntry(1);
    QTest::mouseClick(pageControl<QToolButton>(clear, Page::Server, "ClearSASLPwd"),
                      Qt::LeftButton);
    clear.accept();
    EXPECT_TRUE(settings.servers[1].SASLPwd.isEmpty());
    // The entry has two passwords with a button each; clearing the one for SASL must not reach the
    // server's.
    EXPECT_TRUE(settings.servers[1].pwd == QStringLiteral("secret-one")) << "the other kept";
}

TEST_F(ServerPageTest, AfterConnectBoxHoldsAtMost500StoredCharacters)
{
    QString lines;
    // 150 lines of four stored characters make 600, so the text is 100 over the limit.
    for (int i = 0; i < 150; ++i) {
        lines += QStringLiteral("/j\n"); // 4 stored characters each
    }
    auto* box = static_cast<QPlainTextEdit*>(control("AfterConnect"));
    // The text is set in one go, without key presses, so the limit has to act on any change of the
    // text.
    box->setPlainText(lines);
    const QString shown = box->toPlainText();
    // Each line end shows as one character but is stored as two, so it is counted once more. What
    // remains is 125 lines: 375 characters shown plus 125 line ends make 500.
    EXPECT_EQ(shown.size() + shown.count(u'\n'), 500);
    sheet->accept();
    // The box has already cut the text to what fits, so nothing more is lost at OK.
    EXPECT_EQ(settings.servers[0].jcmd.size(), 500);
    EXPECT_TRUE(settings.servers[0].jcmd.endsWith(QStringLiteral("/j\r\n")));
}

TEST_F(ServerPageTest, SwitchesOfTheConnection)
{
    // MOTD and AutoConnect are single settings for the whole program, while SSL belongs to the
    // entry shown. All three sit on this page and are stored by the same OK.
    settings.MOTD = true;
    PreferencesSheet fresh(settings);
    fresh.showPage(Page::Server);
    EXPECT_EQ(shownValue(pageControl<QWidget>(fresh, Page::Server, "MOTD")), QStringLiteral("1"));
    EXPECT_EQ(shownValue(pageControl<QWidget>(fresh, Page::Server, "AutoConnect")),
              QStringLiteral("0"));
    // One switch is turned off and two are turned on, so a page that stored the same state for all
    // would fail.
    editValue(pageControl<QWidget>(fresh, Page::Server, "AutoConnect"), QStringLiteral("1"));
    editValue(pageControl<QWidget>(fresh, Page::Server, "SSL"), QStringLiteral("1"));
    editValue(pageControl<QWidget>(fresh, Page::Server, "MOTD"), QStringLiteral("0"));
    fresh.accept();
    EXPECT_TRUE(settings.AutoConnect);
    EXPECT_TRUE(settings.servers[0].SSL);
    EXPECT_FALSE(settings.MOTD);
}

TEST_F(PreferencesSheetTest, BrowseFillsOnlyItsOwnSoundBox)
{
    const QString folder = test::makeTempDir(QStringLiteral("sounds"));
    const QString wave = folder + QStringLiteral("/ping.wav");
    // The dialog accepts only a file that exists, so a real one is made. Its content does not
    // matter here; four bytes are enough.
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    settings.SndFile = QStringLiteral("message.wav");
    settings.PvtSndFile = QStringLiteral("message.wav");

    PreferencesSheet sheet(settings);
    sheet.showPage(Page::Notifications);
    // The click returns while the dialog is still open, so the test can go on and find it by its
    // object name. A dialog run with its own event loop would block here.
    QTest::mouseClick(pageControl<QToolButton>(sheet, Page::Notifications, "PvtSndFileBrowse"),
                      Qt::LeftButton);
    auto* dialog = sheet.findChild<QFileDialog*>(QStringLiteral("PvtSndFileDialog"));
    ASSERT_NE(dialog, nullptr);
    // The catalogue's filter text has become two entries, as Qt splits it at ";;".
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{QStringLiteral("(*.wav)"), QStringLiteral("(*.*)")}));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(wave);
    // QFileDialog makes accept protected, while QDialog has it public. Calling through the base
    // class still runs the file dialog's own version, as the function is virtual.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(pageControl<QLineEdit>(sheet, Page::Notifications, "PvtSndFile")->text(), wave);
    // The two boxes hold the same text at the start, so this and the check above tell which of
    // them the chosen file went to.
    EXPECT_EQ(pageControl<QLineEdit>(sheet, Page::Notifications, "SndFile")->text(),
              QStringLiteral("message.wav"));
    EXPECT_EQ(settings.PvtSndFile, QStringLiteral("message.wav")); // nothing before OK

    // A cancelled dialog leaves the box as it was.
    QTest::mouseClick(pageControl<QToolButton>(sheet, Page::Notifications, "SndFileBrowse"),
                      Qt::LeftButton);
    auto* second = sheet.findChild<QFileDialog*>(QStringLiteral("SndFileDialog"));
    ASSERT_NE(second, nullptr);
    second->reject();
    EXPECT_EQ(pageControl<QLineEdit>(sheet, Page::Notifications, "SndFile")->text(),
              QStringLiteral("message.wav"));
    sheet.accept();
    // The chosen file was put into the box by the program and not typed. OK must still count it as
    // a change and store it.
    EXPECT_EQ(settings.PvtSndFile, wave);
}

} // namespace
} // namespace tavlo
