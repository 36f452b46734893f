#pragma once

// The sounds and the private-message notification the message handlers raise, as functions
// over the settings and two services (a sound player and a notifier).

#include "presentation/sound_player.h"

#include <QString>
#include <QStringView>

namespace tavlo {

class Settings;

/// Title of the private-message notification.
inline constexpr auto PrivateMessageTitle = u"Tavlo: Private Message";
/// Commands of the notification's two buttons.
inline constexpr int NotificationOpenCommand = 200;
inline constexpr int NotificationHideCommand = 201;
/// Seconds the notification stays.
inline constexpr int NotificationSeconds = 10;

/// Shows the one private-message notification. UI thread.
class PrivateMessageNotifier {
public:
    virtual ~PrivateMessageNotifier() = default;
    /// Shows `sender` and `plainText` (no markup, no IRC codes), replacing the notification
    /// shown before, so at most one exists.
    virtual void showPrivateMessage(const QString& sender, const QString& plainText) = 0;
    /// Removes the notification if one is shown.
    virtual void hidePrivateMessage() = 0;
};

/// The new-message sound of a channel message or a message to another target: `SndFile`
/// when `NewMsgSound` is on, the built-in sound when the name is empty.
void playMessageSound(const Settings& settings, SoundPlayer& player);

/// A private message from `sender` with `text` as received (IRC codes included): the
/// private sound (`PvtMsgSound`, `PvtSndFile`), and with `PvtBalloon` on and the main window
/// not active, the notification.
void notifyPrivateMessage(const Settings& settings, SoundPlayer& player,
                          PrivateMessageNotifier& notifier, bool mainWindowActive,
                          QStringView sender, QStringView text);

/// A message in `channel` from `sender` that names the user, in a tab the user does not see
/// (`tabShown` false) or while the main window is not active: the private sound with
/// `HighlightSound` on, and with `HighlightBalloon` on and the window not active or the tab
/// hidden, the notification ("sender (channel)"). True when it asked for the sound.
bool notifyHighlight(const Settings& settings, SoundPlayer& player,
                     PrivateMessageNotifier& notifier, bool mainWindowActive, bool tabShown,
                     QStringView sender, QStringView channel, QStringView text);

/// `text` without IRC formatting codes and other control characters (tab becomes a blank).
QString plainMessageText(QStringView text);

/// How a notification server takes the body.
enum class BodyFormat {
    Markup, ///< it understands a little markup: "&", "<" and ">" are escaped
    Plain,  ///< it shows the text as it is
};

/// The notification body: "sender: text", safe for `format`.
QString privateMessageBody(QStringView sender, QStringView plainText, BodyFormat format);

} // namespace tavlo
