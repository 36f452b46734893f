// The first-start sheet on the offscreen platform: what it starts with, the fields that come
// and go with "Another server", what stops Connect, and the settings Connect and "Not now"
// leave. Connect is pressed only with a server on 127.0.0.1; the sheet itself connects
// nothing either way.

#include "dialogs/first_start_sheet.h"
#include "settings/settings.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tavlo {
namespace {

// GoogleTest builds a new fixture for each test, so the tests start from default settings and an
// unedited sheet. The sheet is shown at once because isVisible() on its fields would be false in a
// hidden window.
class FirstStartSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sheet = std::make_unique<FirstStartSheet>(settings);
        sheet->show();
    }
    // Another server is the last item, after the named networks, so its index is taken from the
    // count and still holds when a network is added.
    void chooseOwnServer()
    {
        sheet->networkBox()->setCurrentIndex(sheet->networkBox()->count() - 1);
    }

    // Declared before the sheet that is built on it, so that it is destroyed after the sheet.
    Settings settings;
    std::unique_ptr<FirstStartSheet> sheet;
};

TEST_F(FirstStartSheetTest, StartsOnTheFirstNetworkWithTlsAndTheDefaultNick)
{
    ASSERT_EQ(sheet->networkBox()->count(), int(FirstStartNetworks.size()) + 1);
    EXPECT_EQ(sheet->networkBox()->itemText(0), QStringLiteral("Libera.Chat (irc.libera.chat)"));
    EXPECT_EQ(sheet->networkBox()->itemText(1), QStringLiteral("OFTC (irc.oftc.net)"));
    EXPECT_EQ(sheet->networkBox()->itemText(2), QStringLiteral("Another server"));
    EXPECT_EQ(sheet->networkBox()->currentIndex(), 0);
    EXPECT_TRUE(sheet->tlsBox()->isChecked());
    EXPECT_EQ(sheet->nickEdit()->text(), settings.Nick);
    EXPECT_FALSE(sheet->hostEdit()->isVisible());
    EXPECT_FALSE(sheet->portEdit()->isVisible());
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
    EXPECT_TRUE(sheet->connectButton()->isDefault());
    EXPECT_EQ(sheet->problemText(), QString());
    // What Connect would take (not pressed: that network is not on this machine).
    const FirstStartChoice choice = sheet->choice();
    EXPECT_EQ(choice.network, 0);
    EXPECT_TRUE(choice.tls);
    // The choice is applied to a separate Settings, which leaves the sheet's own untouched. It
    // shows what the choice leads to: network 0 with TLS becomes the host name and port 6697.
    Settings probe;
    ASSERT_TRUE(applyFirstStart(choice, probe));
    EXPECT_EQ(probe.activeServer().Server, QStringLiteral("irc.libera.chat"));
    EXPECT_EQ(probe.activeServer().Port, 6697);
    EXPECT_TRUE(probe.activeServer().SSL);
}

TEST_F(FirstStartSheetTest, WhatStopsConnectIsSaid)
{
    struct Step {
        const char* name;
        std::function<void()> edit;
        bool connectEnabled;
        // A disabled Connect does not imply a message: right after choosing another server the
        // empty host blocks it, yet no problem is shown.
        const char* problemStart; // nullptr: no problem shown
    };
    // The steps run in order on one sheet and build on each other. The nick steps rely on the
    // usable host set before them, so that the nick alone decides whether Connect is enabled, and
    // the last step leaves all fields usable.
    const Step steps[] = {
        {"another server, host not typed yet", [&] { chooseOwnServer(); }, false, nullptr},
        {"a host with a blank", [&] { sheet->hostEdit()->setText(QStringLiteral("irc .org")); },
         false, "Name the server"},
        {"a usable host", [&] { sheet->hostEdit()->setText(QStringLiteral("127.0.0.1")); }, true,
         nullptr},
        {"a nick starting with a digit",
         [&] { sheet->nickEdit()->setText(QStringLiteral("9lives")); }, false,
         "A nickname is one word"},
        {"no nick", [&] { sheet->nickEdit()->clear(); }, false, "A nickname is one word"},
        {"a usable nick", [&] { sheet->nickEdit()->setText(QStringLiteral("firsty")); }, true,
         nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The checks follow with no event processing in between, so the sheet has to update the
        // button and the message directly when a field changes.
        step.edit();
        EXPECT_EQ(sheet->connectButton()->isEnabled(), step.connectEnabled);
        if (step.problemStart == nullptr) {
            EXPECT_EQ(sheet->problemText(), QString());
        } else {
            // Comparing just the beginning leaves the rest of the message free to change.
            EXPECT_TRUE(sheet->problemText().startsWith(QString::fromUtf8(step.problemStart)))
                << sheet->problemText().toStdString();
        }
    }
    EXPECT_TRUE(sheet->hostEdit()->isVisible());
    EXPECT_TRUE(sheet->portEdit()->isVisible());
    // The port goes with the TLS switch until one is typed.
    EXPECT_EQ(sheet->portEdit()->placeholderText(), QStringLiteral("6697"));
    // No port has been typed so far, so the placeholder still follows the switch, from 6697 to
    // 6667.
    sheet->tlsBox()->setChecked(false);
    EXPECT_EQ(sheet->portEdit()->placeholderText(), QStringLiteral("6667"));
    // Back to a named network: the server fields go away, Connect is possible again.
    sheet->networkBox()->setCurrentIndex(1);
    EXPECT_FALSE(sheet->hostEdit()->isVisible());
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
}

TEST_F(FirstStartSheetTest, ConnectFillsTheSettingsAndNotNowLeavesThem)
{
    chooseOwnServer();
    QTest::keyClicks(sheet->hostEdit(), QStringLiteral("127.0.0.1"));
    QTest::keyClicks(sheet->portEdit(), QStringLiteral("16999"));
    // keyClicks() types into what is already there, so the default nick has to be removed first.
    sheet->nickEdit()->clear();
    QTest::keyClicks(sheet->nickEdit(), QStringLiteral("firsty"));
    // The box starts checked, so one click turns TLS off, as the SSL check below expects.
    QTest::mouseClick(sheet->tlsBox(), Qt::LeftButton);
    // One name comes without its # and the two are parted by a comma and a blank. The stored
    // command shows both cleaned up: a join line for each, separated by \r\n.
    QTest::keyClicks(sheet->channelsEdit(), QStringLiteral("first, #second"));
    QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(settings.aserv, std::uint32_t(CustomServerEntry));
    EXPECT_EQ(settings.activeServer().Server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.activeServer().Port, 16999);
    EXPECT_FALSE(settings.activeServer().SSL);
    EXPECT_EQ(settings.activeServer().jcmd, QStringLiteral("/join #first\r\n/join #second"));
    EXPECT_EQ(settings.Nick, QStringLiteral("firsty"));

    // Connect has changed the fixture's settings, so Not now is tried on a sheet with fresh ones.
    // A nick is typed there to show that an edit is dropped on rejection.
    Settings untouched;
    const QString nick = untouched.Nick;
    FirstStartSheet later(untouched);
    later.show();
    later.nickEdit()->setText(QStringLiteral("someone"));
    QTest::mouseClick(later.laterButton(), Qt::LeftButton);
    EXPECT_EQ(later.result(), QDialog::Rejected);
    EXPECT_EQ(untouched.Nick, nick);
    EXPECT_EQ(untouched.aserv, 0u);
    EXPECT_EQ(untouched.servers[0].Server, ServerEntry::defaults(0).Server);
}

} // namespace
} // namespace tavlo
