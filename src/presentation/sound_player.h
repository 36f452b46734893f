#pragma once

// The sound service the notifications use; tavlo_ui plays through libcanberra, tests record.

#include <QString>

namespace tavlo {

/// Name of the built-in sound among the program's data; the default sound setting
/// ("message.wav") names it.
inline constexpr auto BuiltInSoundFile = u"message.wav";

/// The installed built-in sound, or empty when it cannot be found.
QString builtInSoundPath();

/// The file a sound setting names: an absolute path when it is a readable file, a relative
/// name looked up among the program's data. Empty when there is no such file.
QString soundFilePath(const QString& setting);

/// Plays message sounds asynchronously. A sound asked for while one plays is dropped, never
/// queued; nothing is reported. UI thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    /// Plays the sound file a setting names (a path, or a name of the program's data such
    /// as "message.wav"); the sound theme's message sound when that file cannot be played.
    virtual void play(const QString& file) = 0;
    /// Plays the built-in message sound; nothing when that fails.
    virtual void playBuiltIn() = 0;
};

} // namespace tavlo
