// The dialogs' menu commands in the running window: Preferences, Traffic Counter, Add to
// Macros and Select Macros, each through its menu item, with the modal dialog driven while
// its own event loop runs.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/macros_dialog.h"
#include "dialogs/traffic_counter_dialog.h"
#include "input/command_ids.h"
#include "platform/app_paths.h"
#include "platform/secret_store.h"
#include "settings/preferences/preferences_page.h"
#include "settings/preferences/preferences_sheet.h"
#include "settings/registry_key.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavlo {
namespace {

// Drives modal dialogs through their menu items and checks what they leave in the live settings,
// the macro list, the input box and the settings file. The fixture saves a known configuration
// before the App is built, because the tests rely on the App having loaded it. A test hands
// runDialog a callback, which runs inside the dialog's own event loop while the triggering call is
// still blocked. The callback therefore has to accept, reject or otherwise close the dialog before
// control comes back to the test. File checks open a separate QSettings while the App is still
// running, so they see what was saved by the command and not at shutdown.
class DialogCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from no file, so that values saved by one test cannot show up in the next.
        QFile::remove(paths::settingsFile());
        Settings settings;
        settings.servers[0].Server = QStringLiteral("127.0.0.1");
        settings.servers[0].SSL = false; // the loopback peer speaks plain text
        settings.servers[0].Port = 1;    // nothing listens there
        settings.servers[2].Server = QStringLiteral("127.0.0.2");
        settings.servers[2].SSL = false; // the loopback peer speaks plain text
        // The code page sets this entry apart: the Preferences test selects index 2 and expects
        // the session to report 1251.
        settings.servers[2].CodePage = 1251;
        {
            // The block ends the lives of the key and the secret store before the App is built.
            RegistryKey key;
            SecretStore secrets;
            ASSERT_TRUE(settings.save(key, secrets));
        }
        app = std::make_unique<App>(AppOptions{});
        ASSERT_TRUE(app->start());
        window = app->window();
    }
    void TearDown() override { app.reset(); }

    /// Chooses menu item `number` and runs `drive` on the modal dialog it opens, of type T.
    template <typename T>
    void runDialog(MenuId menu, int number, const std::function<void(T&)>& drive)
    {
        bool driven = false;
        // Queued before the trigger because that call blocks in the dialog's loop; the zero timer
        // fires there, when the dialog is already the active modal widget.
        QTimer::singleShot(0, window, [&] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isModal());
            driven = true;
            drive(*dialog);
            // A dialog left open would keep trigger() from returning, so the failure is recorded
            // and the dialog rejected to end its loop.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            }
        });
        QAction* action = window->action(menu, number);
        ASSERT_NE(action, nullptr);
        action->trigger(); // returns when the dialog has closed
        EXPECT_TRUE(driven);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    std::unique_ptr<App> app;
    MainWindow* window = nullptr;
};

TEST_F(DialogCommandsTest, PreferencesStoresAtOkAndSaves)
{
    runDialog<PreferencesSheet>(MenuId::Menu, Cmd::Preferences, [](PreferencesSheet& sheet) {
        // Controls are looked up by object name, so these strings must match the names the pages
        // give their widgets.
        auto* nick = sheet.page(PreferencesPageId::User)->findChild<QLineEdit*>("Nick");
        nick->setText(QStringLiteral("renamed"));
        sheet.showPage(PreferencesPageId::Server);
        sheet.page(PreferencesPageId::Server)->findChild<QComboBox*>("Servers")->setCurrentIndex(2);
        sheet.showPage(PreferencesPageId::Misc);
        sheet.page(PreferencesPageId::Misc)->findChild<QComboBox*>("fs")->setCurrentIndex(2);
        sheet.accept();
    });
    EXPECT_EQ(app->settings().Nick, QStringLiteral("renamed")); // not connected: kept
    EXPECT_EQ(app->settings().aserv, 2u);
    EXPECT_EQ(app->settings().fs, 2u);
    EXPECT_EQ(app->session().codePage(), 1251u); // no connection up: the new entry's page
    // The INI file holds plain text, hence the comparison of aserv with "2" here and with the
    // number 2 in the live settings.
    QSettings file(paths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("Nick")).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(file.value(QStringLiteral("aserv")).toString(), QStringLiteral("2"));
}

TEST_F(DialogCommandsTest, PreferencesCancelledChangesNothing)
{
    const QString nick = app->settings().Nick;
    runDialog<PreferencesSheet>(MenuId::Menu, Cmd::Preferences, [](PreferencesSheet& sheet) {
        // The edit reaches the control but is dropped by reject(), so both the live nick and the
        // stored one must equal the value read at the start.
        sheet.page(PreferencesPageId::User)
            ->findChild<QLineEdit*>("Nick")
            ->setText(QStringLiteral("never"));
        sheet.reject();
    });
    EXPECT_EQ(app->settings().Nick, nick);
    QSettings file(paths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("Nick")).toString(), nick);
}

TEST_F(DialogCommandsTest, TrafficCounterShowsTheCounters)
{
    runDialog<TrafficCounterDialog>(MenuId::Menu, Cmd::TrafficCounter,
                                    [](TrafficCounterDialog& dialog) {
                                        EXPECT_EQ(dialog.fieldText(0), QStringLiteral("0 bytes"));
                                        dialog.accept();
                                    });
}

TEST_F(DialogCommandsTest, MacrosAreAddedAndPasted)
{
    QLineEdit* input = window->inputBox();
    // Triggering an action does not open its popup, so aboutToShow is emitted by hand; the item's
    // enabled state is refreshed there, and a disabled action ignores trigger().
    const auto addToMacros = [&] {
        Q_EMIT window->menu(MenuId::Commands)->aboutToShow(); // as the popup opens
        window->action(MenuId::Commands, Cmd::AddToMacros)->trigger();
    };
    input->setText(QStringLiteral("/j #tavlo"));
    addToMacros();
    input->setText(QStringLiteral("/me waves"));
    addToMacros();
    input->clear();
    addToMacros();      // grayed: nothing to add
    app->addToMacros(); // and nothing either should it be chosen anyway
    EXPECT_EQ(app->macros(),
              (QStringList{QStringLiteral("/j #tavlo"), QStringLiteral("/me waves")}));

    runDialog<MacrosDialog>(MenuId::Commands, Cmd::SelectMacros, [](MacrosDialog& dialog) {
        EXPECT_EQ(dialog.shownItems(),
                  (QStringList{QStringLiteral("/j #tavlo"), QStringLiteral("/me waves")}));
        // Rows count from zero, so row 1 is "/me waves"; taking the second row shows that Paste
        // uses the selection and not simply the first macro.
        dialog.selectRow(1);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Paste")), Qt::LeftButton);
    });
    EXPECT_EQ(input->text(), QStringLiteral("/me waves"));
    QSettings file(paths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("macros")).toStringList(),
              (QStringList{QStringLiteral("/j #tavlo"), QStringLiteral("/me waves")}));
}

} // namespace
} // namespace tavlo
