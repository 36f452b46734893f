#pragma once

// The user's preferences record and its persistence in the settings file.
// Written only on the UI thread; the worker gets a ConnectionSettings copy.

#include "settings/connection_settings.h"
#include "settings/server_entry.h"
#include "settings/sts_policies.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>

namespace tavlo {

class RegistryKey;
class SecretStore;

/// Names of the values outside Settings that share the settings file.
inline constexpr const char16_t* SentTotalValue = u"send";
inline constexpr const char16_t* ReceivedTotalValue = u"recv";
inline constexpr const char16_t* MacrosValue = u"macros";

/// The send queue's pace unless the settings say otherwise, and the slowest one they may.
inline constexpr std::uint32_t DefaultSendPace = 2000;
inline constexpr std::uint32_t MaxSendPace = 60000;

/// Sound file used when SndFile or PvtSndFile is empty.
inline constexpr const char16_t* DefaultSoundFile = u"message.wav";

/// The time stamp format of a new settings file (QTime's format letters).
inline constexpr const char16_t* DefaultTimeStampFormat = u"HH:mm";

/// The preferences record. Fields are named by their registry values.
class Settings {
public:
    /// Fills every field with its default (loadDefaults()).
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    /// Fills every field with its default; AltNick gets a fresh random number.
    void loadDefaults();
    /// Reads every persisted value from the settings file, creating the missing ones with
    /// the value held now. False when the file could not be opened (the fields keep their
    /// values) or not written.
    bool load();
    /// load() on `key`, passwords through `secrets`.
    bool load(RegistryKey& key, SecretStore& secrets);
    /// Writes every persisted value. False when the file could not be written or a password
    /// could not be protected (that password is then stored empty, never in the clear).
    bool save() const;
    /// save() on `key`, passwords through `secrets`.
    bool save(RegistryKey& key, SecretStore& secrets) const;

    /// The entry selected by `aserv` (entry 0 should `aserv` be out of range).
    ServerEntry& activeServer();
    const ServerEntry& activeServer() const;
    /// False when the active entry's host is empty or blank: then nothing may connect, and
    /// never to a built-in server in its place.
    bool activeEntryNamesServer() const;
    /// Exchanges Nick and AltNick in memory only.
    void swapNickAndAltNick();
    /// The copy one connection attempt needs (UI thread).
    ConnectionSettings connectionSettings() const;

    /// "tavlo" followed by a random number 0..1000.
    static QString randomAltNick();
    /// $XDG_DATA_HOME/Tavlo/Logs, the log folder when LogPath is empty.
    static QString defaultLogPath();

    // Persisted, in the order of the record.
    QString FullName;
    QString Email;
    QString Nick;
    QString AltNick;
    QString User;
    QString ByeMsg;
    std::uint32_t ff = 0;         ///< chat font: 0 the system's, 1 FontFace, 2 the system's fixed
    QString FontFace;             ///< the installed family ff 1 names; empty: the system's
    std::uint32_t fs = 0;         ///< chat font size 0..2
    std::uint32_t Theme = 0;      ///< 0 follows the system's palette, 1 light, 2 dark
    std::uint32_t TouchSizes = 0; ///< finger-sized targets: 0 by the screen, 1 on, 2 off
    bool NewMsgSound = false;
    bool PvtMsgSound = false;
    bool Vibrate = false;
    bool PvtVibrate = false;
    bool PvtBalloon = false;
    bool MOTD = false; ///< true leaves out the MOTD separator lines
    bool PreventSuspend = false;
    QString SndFile;
    QString PvtSndFile;
    bool Logging = false;
    QString LogPath; ///< without a trailing separator
    QString UserID;
    QString UNIX;
    std::uint32_t IDPort = 113;
    bool Identd = false;
    std::array<ServerEntry, ServerCount> servers;
    std::uint32_t aserv = 0;  ///< active entry 0..4
    bool AutoConnect = false; ///< act as if Connect was chosen once the window is up
    /// The ignore list, one "mask LEVELS" text per entry (a string list).
    QStringList Ignore;
    /// Milliseconds per line once the send queue's bucket is empty; 0: no flood protection.
    std::uint32_t SendPace = DefaultSendPace;
    QString Highlights;            ///< words that mark a line as naming the user, comma-separated
    QString TimeStampFormat;       ///< the chat lines' time stamp, in QTime's format letters
    bool HighlightSound = false;   ///< a highlight in a tab not shown plays the private sound
    bool HighlightBalloon = false; ///< ... and shows the notification
    bool NickColours = true;       ///< each nick drawn in a colour of its own
    bool TypingNotices = true;     ///< "bob is typing" under the input box
    /// The sts policies servers gave (`StsPolicies`), honoured by connectionSettings().
    StsPolicies sts;

    // Transient.
    /// Set by the worker just before the registration's NICK; cleared on the UI thread.
    std::atomic<bool> registrationNickPending{false};
    /// The entry the Server page shows.
    int serverPageIndex = 0;
    /// Where load() found the settings file unparsable and set it aside (the copy's path);
    /// empty when the file loaded. Shown to the user once the window exists.
    QString unreadableFileSetAside;
    /// load() found no settings file: the first start of the program for this user.
    bool firstStart = false;
    /// load() found the file locked for longer than RegistryKey::StartLockWaitMs and took the
    /// lock as left over. Shown to the user once the window exists.
    bool staleLockBroken = false;
};

} // namespace tavlo
