// What the Preferences command does after the sheet closed: the save, the session's code
// page, a changed nick (against a loopback peer) and the chat fonts.

#include "app/preferences_command.h"

#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/app_paths.h"
#include "presentation/connected_context.h"
#include "presentation/line_formats.h"
#include "presentation/send_queue.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {
namespace {

using test::TestContext;

// Each row runs a full remember, edit and close cycle. The save happens in every row, but the
// session switches from 65001 to 1251 only in the idle one. A connection still being made already
// counts, so "connecting" keeps 65001 although `connected` is false.
TEST(PreferencesCommand, SavesAndTakesTheCodePageOnlyWithoutAConnection)
{
    struct Case {
        const char* name;
        bool connected;
        bool connecting;
        std::uint32_t sessionPage; ///< what the session decodes with afterwards
    };
    const Case cases[] = {
        {"idle", false, false, 1251},
        {"connecting", false, true, 65001},
        {"connected", true, false, 65001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a later row could pass on the values an earlier row had saved.
        QFile::remove(paths::settingsFile());
        TestContext context;
        // Starts from a page other than the 1251 chosen below, so that keeping the old page and
        // taking the new one give different results.
        context.session().setCodePage(65001);
        context.state.connected = c.connected;
        context.state.connecting = c.connecting;
        // The snapshot has to come before the edits, because preferencesClosed() judges what
        // changed against it.
        const PreferencesBefore before = rememberPreferences(context.settings());
        // The sheet made entry 2 active with another code page.
        context.settings().aserv = 2;
        context.settings().servers[2].CodePage = 1251;
        // False because the edits touch no font setting; the result reports only whether the chat
        // fonts need rebuilding.
        EXPECT_FALSE(preferencesClosed(context, before));
        EXPECT_EQ(context.session().codePage(), c.sessionPage);
        QSettings file(paths::settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(file.value(QStringLiteral("aserv")).toString(), QStringLiteral("2"));
        // Server entries are stored flat, with the index appended to the key: entry 2 gives
        // "CodePage2".
        EXPECT_EQ(file.value(QStringLiteral("CodePage2")).toString(), QStringLiteral("1251"));
    }
}

TEST(PreferencesCommand, SettingsThatCannotBeSavedAreSaidAndKept)
{
    // OK with a settings folder that cannot be written was silent, and the change was lost
    // at the end without a word.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    // Worked out before the environment changes, so that both chmod calls act on the same real
    // folder.
    const QString folder = QFileInfo(paths::settingsFile()).absolutePath();
    const bool root = ::geteuid() == 0;
    if (root) {
        // Permissions do not stop root: a folder on a file system nobody writes does.
        qputenv("XDG_CONFIG_HOME", "/proc/tavlo-read-only");
    } else {
        // 0500 leaves reading and searching but takes away writing, so no file can be created in
        // the folder.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    }
    // Asked for again because the root branch has moved the settings path; the expected message
    // must name the folder in force during the save.
    const QString unwritable = QFileInfo(paths::settingsFile()).absolutePath();
    TestContext context;
    const PreferencesBefore before = rememberPreferences(context.settings());
    context.settings().ByeMsg = QStringLiteral("from the sheet");
    preferencesClosed(context, before);
    // Restored ahead of the checks, since the second save below needs a writable folder again.
    if (root) {
        qputenv("XDG_CONFIG_HOME", home);
    } else {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // Taking the lines also empties the list, which is why the later call can expect nothing after
    // a successful save.
    EXPECT_EQ(context.takeSystemLines(),
              QStringList{statusLine("* The settings could not be saved in " + unwritable +
                                     "; the changes hold only until Tavlo ends.")});
    EXPECT_EQ(context.settings().ByeMsg, QStringLiteral("from the sheet"));
    // A save that works says nothing.
    preferencesClosed(context, before);
    EXPECT_EQ(context.takeSystemLines(), QStringList{});
    EXPECT_EQ(
        QSettings(paths::settingsFile(), QSettings::IniFormat).value(QStringLiteral("ByeMsg")),
        QStringLiteral("from the sheet"));
}

TEST(PreferencesCommand, FontsAreRebuiltOnlyWhenTheyChanged)
{
    TestContext context;
    PreferencesBefore before = rememberPreferences(context.settings());
    EXPECT_FALSE(preferencesClosed(context, before));
    context.settings().fs = 2;
    EXPECT_TRUE(preferencesClosed(context, before));
    // A fresh snapshot leaves `ff` as the only difference. Against the first one, the changed `fs`
    // alone would already give true.
    before = rememberPreferences(context.settings());
    context.settings().ff = 1;
    EXPECT_TRUE(preferencesClosed(context, before));
}

// With no server to confirm or refuse the nick, the new one simply stays in the settings.
TEST(PreferencesCommand, ChangedNickWithoutAConnectionIsKept)
{
    TestContext context;
    context.settings().Nick = QStringLiteral("old");
    const PreferencesBefore before = rememberPreferences(context.settings());
    context.settings().Nick = QStringLiteral("new");
    preferencesClosed(context, before);
    EXPECT_EQ(context.settings().Nick, QStringLiteral("new"));
}

/// A session connected to a loopback peer.
class NickChangeTest : public test::ConnectedContext {
protected:
    NickChangeTest() : ConnectedContext("old") {}

    // Leaves the fixture as it is when the sheet has just closed: the snapshot says "old", the
    // settings say "new". The base set-up runs first, and each test that needs a registered
    // session sets that itself.
    void SetUp() override
    {
        ConnectedContext::SetUp();
        context.state.connected = true;
        context.settings().Nick = QStringLiteral("old");
        before = rememberPreferences(context.settings());
        context.settings().Nick = QStringLiteral("new");
    }

    PreferencesBefore before;
};

// A server can refuse a nick, so the command sends NICK and puts the setting back to "old".
// Setting and session agree until an answer comes.
TEST_F(NickChangeTest, WhileRegisteredTheOldNickStaysUntilConfirmed)
{
    context.registered = true;
    preferencesClosed(context, before);
    EXPECT_EQ(peer->readLine(), QByteArray("NICK new"));
    EXPECT_EQ(context.settings().Nick, QStringLiteral("old"));
    EXPECT_EQ(context.session().ownNick(), QByteArray("old"));
}

TEST_F(NickChangeTest, WhileRegisteredTheNickWaitsItsTurnInTheSendQueue)
{
    context.registered = true;
    context.lineQueue.setPace(DefaultSendPace);
    // Uses up the whole burst allowance. A result above Queued means the line went out at once,
    // and reading each one leaves the peer with nothing pending before the NICK.
    for (int i = 0; i < BucketLines; ++i) {
        ASSERT_GT(sendPaced(context, QStringLiteral("System"),
                            [](IrcSession& s) { return sendRaw(s, "PING :fill"); }),
                  SendResult::Queued)
            << "sent at once";
        EXPECT_EQ(peer->readLine(), QByteArray("PING :fill"));
    }
    preferencesClosed(context, before);
    EXPECT_FALSE(peer->readLine(200)) << "the bucket is empty: the NICK waits";
    EXPECT_EQ(context.lineQueue.waiting(), 1u);
    // Time is moved by hand: one pace interval earns one line, and calling the timer handler
    // directly releases the waiting NICK without a real delay.
    context.queueTick += DefaultSendPace;
    sendQueueTimerFired(context);
    EXPECT_EQ(peer->readLine(), QByteArray("NICK new"));
    EXPECT_EQ(context.lineQueue.waiting(), 0u);
}

TEST(PreferencesCommand, TheSendPaceTakesEffectAtOnce)
{
    TestContext context;
    context.settings().SendPace = 750;
    // The snapshot is taken after the edit, so it holds no difference: the pace must come straight
    // from the current settings.
    preferencesClosed(context, rememberPreferences(context.settings()));
    EXPECT_EQ(context.lineQueue.pace(), 750u);
    // Zero must arrive as zero and not be replaced by a default.
    context.settings().SendPace = 0;
    preferencesClosed(context, rememberPreferences(context.settings()));
    EXPECT_EQ(context.lineQueue.pace(), 0u);
}

// During registration no confirmation of the change is awaited, so setting and session both take
// the new nick as soon as NICK is sent.
TEST_F(NickChangeTest, BeforeRegistrationTheNewNickIsTakenAtOnce)
{
    preferencesClosed(context, before);
    EXPECT_EQ(peer->readLine(), QByteArray("NICK new"));
    EXPECT_EQ(context.settings().Nick, QStringLiteral("new"));
    EXPECT_EQ(context.session().ownNick(), QByteArray("new"));
}

TEST_F(NickChangeTest, AnUnchangedNickSendsNothing)
{
    // Undoes the edit from SetUp, making the nick equal to the snapshot again; the short wait
    // below then has to end without a line.
    context.settings().Nick = QStringLiteral("old");
    context.registered = true;
    preferencesClosed(context, before);
    EXPECT_FALSE(peer->readLine(200));
}

} // namespace
} // namespace tavlo
