/*
 * Checks which requests playMessageSound and notifyPrivateMessage make for given settings, and
 * what text privateMessageBody builds. The recording player and notifier keep each request as a
 * string, such as "file:message.wav", "built-in" or "show:bob|hi there". The tests compare whole
 * lists of these strings, so a surplus request fails just as a missing one does. The table-driven
 * tests make new settings and recorders for each row, so no row depends on an earlier one.
 */
#include "presentation/notifications.h"

#include "presentation/recording_notification_services.h"
#include "settings/settings.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::RecordingNotifier;
using test::RecordingSoundPlayer;

struct SoundCase {
    const char* name;
    bool enabled;
    const char16_t* file;
    QStringList expected;
};

TEST(PlayMessageSound, FollowsNewMsgSoundAndSndFile)
{
    // The switch is decided before the file: an empty file name means the built-in sound when
    // enabled, but must stay silent when disabled.
    const SoundCase cases[] = {
        {"off", false, u"message.wav", {}},
        {"off with empty file", false, u"", {}},
        {"default file", true, u"message.wav", {"file:message.wav"}},
        {"chosen file", true, u"/home/u/ping.wav", {"file:/home/u/ping.wav"}},
        {"empty file plays the built-in sound", true, u"", {"built-in"}},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.NewMsgSound = c.enabled;
        settings.SndFile = QString::fromUtf16(c.file);
        // The private-message settings must not leak into the channel sound.
        settings.PvtMsgSound = !c.enabled;
        // The inverted switch and a name no row expects expose a mix-up: reading the private pair
        // would give "file:private.wav" in the off rows and silence in the others.
        settings.PvtSndFile = QStringLiteral("private.wav");
        settings.PvtBalloon = true;
        RecordingSoundPlayer player;
        playMessageSound(settings, player);
        EXPECT_EQ(player.requests, c.expected);
    }
}

struct PrivateCase {
    const char* name;
    bool sound;
    const char16_t* file;
    bool balloon;
    // Holds back the notification only; the sound is expected whether the window is active or not.
    bool mainWindowActive;
    QStringList expectedSounds;
    QStringList expectedNotifications;
};

TEST(NotifyPrivateMessage, SoundAndNotificationByTheSettingsAndTheWindow)
{
    const QStringList shown{QStringLiteral("show:bob|hi there")};
    const PrivateCase cases[] = {
        {"window active: sound, no notification",
         true,
         u"message.wav",
         true,
         true,
         {"file:message.wav"},
         {}},
        {"window inactive: sound and notification",
         true,
         u"message.wav",
         true,
         false,
         {"file:message.wav"},
         shown},
        {"empty private file: built-in sound", true, u"", false, false, {"built-in"}, {}},
        {"sound off, balloon on", false, u"message.wav", true, false, {}, shown},
        {"everything off", false, u"", false, false, {}, {}},
        {"balloon off while inactive", true, u"/x/y.wav", false, false, {"file:/x/y.wav"}, {}},
    };
    for (const PrivateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.PvtMsgSound = c.sound;
        settings.PvtSndFile = QString::fromUtf16(c.file);
        settings.PvtBalloon = c.balloon;
        // The channel sound's settings must not decide the private one.
        settings.NewMsgSound = !c.sound;
        settings.SndFile = QStringLiteral("channel.wav");
        // Both vibrate switches are on in each row, yet must add nothing to either list, as the
        // "everything off" row shows most plainly.
        settings.Vibrate = true;
        settings.PvtVibrate = true;
        RecordingSoundPlayer player;
        RecordingNotifier notifier;
        notifyPrivateMessage(settings, player, notifier, c.mainWindowActive, u"bob", u"hi there");
        EXPECT_EQ(player.requests, c.expectedSounds);
        EXPECT_EQ(notifier.requests, c.expectedNotifications);
    }
}

TEST(NotifyPrivateMessage, ChannelSoundOffPrivateSoundOn)
{
    Settings settings;
    settings.NewMsgSound = false;
    settings.SndFile = QStringLiteral("message.wav");
    settings.PvtMsgSound = true;
    settings.PvtSndFile = QStringLiteral("message.wav");
    RecordingSoundPlayer player;
    RecordingNotifier notifier;
    // One player serves both calls and its requests add up, so the emptiness check has to come
    // before the private message. The final list then holds the private sound alone.
    playMessageSound(settings, player);
    EXPECT_TRUE(player.requests.isEmpty());
    notifyPrivateMessage(settings, player, notifier, true, u"bob", u"hi");
    EXPECT_EQ(player.requests, QStringList{QStringLiteral("file:message.wav")});
}

// Codes vanish, while the tab becomes a space so that "u" and "end" stay apart. The literals are
// split after \x02 and \x03 because a hex escape would otherwise swallow the following "b" or "4".
TEST(NotifyPrivateMessage, NotifierGetsPlainTextWithoutCodes)
{
    Settings settings;
    settings.PvtBalloon = true;
    RecordingSoundPlayer player;
    RecordingNotifier notifier;
    // Bold, colour with background, underline, reset, a tab and a stray CTCP marker.
    notifyPrivateMessage(settings, player, notifier, false,
                         u"bo\x02"
                         u"b",
                         u"\x02hi\x02 \x03"
                         u"4,12red\x03 \x1fu\x0f\tend\x01");
    EXPECT_EQ(notifier.requests, QStringList{QStringLiteral("show:bob|hi red u end")});
}

struct BodyCase {
    const char16_t* sender;
    const char16_t* text;
    BodyFormat format;
    const char16_t* expected;
};

// Sender and text are both escaped for markup, and text that already looks escaped is escaped
// again: "&amp;" becomes "&amp;amp;", so the reader sees what was sent. Double quotes stay as they
// are, and an empty text still leaves "bob: " with its space.
TEST(PrivateMessageBody, EscapedForMarkupServersAndAsItIsForOthers)
{
    const BodyCase cases[] = {
        {u"bob", u"hello", BodyFormat::Markup, u"bob: hello"},
        {u"bob", u"<b>x</b> & <a href=\"y\">", BodyFormat::Markup,
         u"bob: &lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=\"y\"&gt;"},
        {u"a&b", u"&amp;", BodyFormat::Markup, u"a&amp;b: &amp;amp;"},
        {u"bob", u"<b>x</b> & y", BodyFormat::Plain, u"bob: <b>x</b> & y"},
        {u"bob", u"", BodyFormat::Markup, u"bob: "},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(privateMessageBody(c.sender, c.text, c.format), QString::fromUtf16(c.expected));
    }
}

} // namespace
} // namespace tavlo
