#pragma once

// The user's own nick as the server sets it (NICK echoes, forced renames): kept in the
// settings only when it is a nick at all, and saved once for a burst, not once per rename.
// UI thread only.

#include <QString>
#include <QStringView>

#include <cstddef>

namespace tavlo {

class PresentationContext;

/// Longest nick accepted while the server has announced no NICKLEN, in bytes.
inline constexpr std::size_t UnannouncedNickLength = 64;

/// True when `nick` (in the server's bytes, `byteLength` long) may be kept as the user's
/// nick: not empty, no blank, control character or leading ":", at most `nickLength` bytes
/// (UnannouncedNickLength when that is 0).
bool isKeepableNick(QStringView nick, std::size_t byteLength, std::size_t nickLength);

/// The server renamed the user to `newNick`: Settings' Nick follows when the nick is
/// keepable and differs, and the settings are saved soon (saveSettingsSoon()).
void adoptOwnNick(PresentationContext& context, const QString& newNick);

} // namespace tavlo
