// The settings file after the Preferences sheet was confirmed: every value of the settings,
// named as they are stored, with what was entered on the pages.

#include "settings/preferences/preferences_sheet.h"

#include "platform/secret_store.h"
#include "settings/preferences/server_page.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "sheet_helpers.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

#include <map>

namespace tavlo {
namespace {

using Page = PreferencesPageId;
using test::pageControl;

using test::typeInto;

// Sets the state instead of clicking, so a box that is already in that state stays in it.
void tick(QCheckBox* box, bool on)
{
    box->setChecked(on);
}

// Runs the whole way from the widgets to the disk: load, fill the pages, confirm the sheet, save,
// then read the file with plain QSettings. A value lost or renamed at any of these steps shows up
// in the last loops.
TEST(PreferencesFile, HoldsEveryValueAsEntered)
{
    const QString folder = test::makeTempDir(QStringLiteral("prefsfile"));
    const QString path = folder + QStringLiteral("/Tavlo.conf");
    const QString keyFile = folder + QStringLiteral("/secret.key");

    Settings settings;
    {
        // The key and the secret store live only for this block. Saving opens them anew with the
        // same two paths, so nothing held in these objects can carry a value over.
        RegistryKey key(path);
        SecretStore secrets(keyFile);
        ASSERT_TRUE(settings.load(key, secrets));
    }

    PreferencesSheet sheet(settings);
    // A page that was not shown stores nothing at OK, so this has to come before the fields are
    // filled and the sheet is accepted.
    test::showEveryPage(sheet);
    const std::map<const char*, const char*> userTexts = {
        {"Nick", "nick1"},        {"AltNick", "nick2"},  {"User", "user1"},
        {"FullName", "Full One"}, {"Email", "one@test"}, {"ByeMsg", "bye now"},
    };
    for (const auto& [name, text] : userTexts) {
        typeInto(pageControl<QLineEdit>(sheet, Page::User, name), QString::fromLatin1(text));
    }

    auto* server = static_cast<ServerPage*>(sheet.page(Page::Server));
    // Going from the last entry to the first makes each step leave an entry that was just edited.
    // The page must keep those edits on its own, as nothing is confirmed until the end.
    for (int i = ServerCount - 1; i >= 0; --i) {
        server->chooseEntry(i);
        typeInto(pageControl<QLineEdit>(sheet, Page::Server, "Address"),
                 QStringLiteral("irc%1.localhost").arg(i));
        // The number is over 16 bits on purpose: for entry 2 the field gets 72538, and 72538 -
        // 65536 leaves 7002 to be stored.
        typeInto(pageControl<QLineEdit>(sheet, Page::Server, "Port"),
                 QString::number(65536 + 7000 + i));
        typeInto(pageControl<QLineEdit>(sheet, Page::Server, "Password"),
                 QStringLiteral("pw%1").arg(i));
        // Row 0 is passed over, so entry 0 gets the second row of the list and entry 4 the sixth.
        // The codePages array below has to follow that order.
        pageControl<QComboBox>(sheet, Page::Server, "CodePage")->setCurrentIndex(i + 1);
        tick(pageControl<QCheckBox>(sheet, Page::Server, "SSL"), i % 2 == 1);
        pageControl<QPlainTextEdit>(sheet, Page::Server, "AfterConnect")
            ->setPlainText(QStringLiteral("/j #a%1\n/j #b%1").arg(i));
    }
    // The entry chosen when the sheet is confirmed becomes the active one, which is why "aserv" is
    // expected to be 3 and not 0, where the loop ended.
    server->chooseEntry(3);
    tick(pageControl<QCheckBox>(sheet, Page::Server, "MOTD"), true);
    tick(pageControl<QCheckBox>(sheet, Page::Server, "AutoConnect"), true);

    for (const char* name : {"NewMsgSound", "Vibrate", "PvtMsgSound", "PvtVibrate", "PvtBalloon"}) {
        tick(pageControl<QCheckBox>(sheet, Page::Notifications, name), true);
    }
    typeInto(pageControl<QLineEdit>(sheet, Page::Notifications, "SndFile"),
             QStringLiteral("/snd/a.wav"));
    typeInto(pageControl<QLineEdit>(sheet, Page::Notifications, "PvtSndFile"),
             QStringLiteral("/snd/b.wav"));

    tick(pageControl<QCheckBox>(sheet, Page::Misc, "Logging"), true);
    typeInto(pageControl<QLineEdit>(sheet, Page::Misc, "LogPath"),
             QStringLiteral("/var/tmp/logs/"));
    pageControl<QComboBox>(sheet, Page::Misc, "ff")->setCurrentIndex(2);
    pageControl<QComboBox>(sheet, Page::Misc, "fs")->setCurrentIndex(1);
    tick(pageControl<QCheckBox>(sheet, Page::Misc, "PreventSuspend"), true);

    tick(pageControl<QCheckBox>(sheet, Page::Ident, "Identd"), true);
    typeInto(pageControl<QLineEdit>(sheet, Page::Ident, "UserID"), QStringLiteral("ident1"));
    typeInto(pageControl<QLineEdit>(sheet, Page::Ident, "UNIX"), QStringLiteral("Linux"));
    typeInto(pageControl<QLineEdit>(sheet, Page::Ident, "IDPort"), QStringLiteral("1113"));

    // This moves the entries into the settings object only. The file is written by the save below,
    // so the two have to run in this order.
    sheet.accept();
    {
        RegistryKey key(path);
        SecretStore secrets(keyFile);
        ASSERT_TRUE(settings.save(key, secrets));
    }

    // The texts are those expected on disk, which can differ from what was typed: the log folder
    // has lost its last slash, and switches are stored as "1".
    std::map<QString, QString> expected = {
        {"FullName", "Full One"},
        {"Email", "one@test"},
        {"Nick", "nick1"},
        {"AltNick", "nick2"},
        {"User", "user1"},
        {"ByeMsg", "bye now"},
        {"ff", "2"},
        {"fs", "1"},
        {"NewMsgSound", "1"},
        {"PvtMsgSound", "1"},
        {"Vibrate", "1"},
        {"PvtVibrate", "1"},
        {"PvtBalloon", "1"},
        {"MOTD", "1"},
        {"PreventSuspend", "1"},
        {"SndFile", "/snd/a.wav"},
        {"PvtSndFile", "/snd/b.wav"},
        {"Logging", "1"},
        {"LogPath", "/var/tmp/logs"},
        {"UserID", "ident1"},
        {"UNIX", "Linux"},
        {"IDPort", "1113"},
        {"Identd", "1"},
        {"aserv", "3"},
        {"AutoConnect", "1"},
    };
    // These are the pages of list rows 1 to 5, indexed by entry. With more than five entries the
    // array has to grow, or the loop would read past its end.
    const char* codePages[] = {"866", "1251", "1252", "1253", "1254"};
    for (int i = 0; i < ServerCount; ++i) {
        const QString n = QString::number(i);
        expected[QStringLiteral("Server") + n] = QStringLiteral("irc%1.localhost").arg(i);
        expected[QStringLiteral("Port") + n] = QString::number(7000 + i); // modulo 65536
        expected[QStringLiteral("CodePage") + n] = QString::fromLatin1(codePages[i]);
        // An entry without SSL must still have its key, holding "0"; a missing key would fail the
        // contains check.
        expected[QStringLiteral("SSL") + n] =
            i % 2 == 1 ? QStringLiteral("1") : QStringLiteral("0");
        expected[QStringLiteral("jcmd") + n] = QStringLiteral("/j #a%1\r\n/j #b%1").arg(i);
    }

    // Reading the file without RegistryKey and Settings means that a name misspelt the same way in
    // loading and saving cannot go unnoticed.
    QSettings file(path, QSettings::IniFormat);
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name.toStdString());
        // QSettings returns an empty value for an unknown name, so presence is checked apart from
        // the value, and the test stops at the first missing name.
        ASSERT_TRUE(file.contains(name));
        EXPECT_EQ(file.value(name).toString(), value);
    }
    // Passwords: stored in the protected form, never as typed, and read back as typed.
    SecretStore secrets(keyFile);
    for (int i = 0; i < ServerCount; ++i) {
        const QString stored = file.value(QStringLiteral("pwd%1").arg(i)).toString();
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains(QStringLiteral("pw%1").arg(i)));
        // Only a store on the key file used for saving can turn the text back. Comparing inside
        // EXPECT_TRUE keeps the passwords themselves out of a failure message, where EXPECT_EQ
        // would print both sides.
        EXPECT_TRUE(secrets.unprotect(stored) == QStringLiteral("pw%1").arg(i)) << i;
    }
}

} // namespace
} // namespace tavlo
