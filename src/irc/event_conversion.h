#pragma once

// The receiver's conversion of an event's byte strings into its text fields.

#include "irc/irc_event.h"

#include <QString>

#include <cstdint>

namespace tavlo {

/// Longest text the receiver's conversion assigns, in UTF-16 units (its scratch buffer of
/// 4096 units holds a terminating zero too).
inline constexpr qsizetype MaxConvertedUnits = 4095;

/// When `event.message` is present: converts the message's user, nick and target and the
/// event's raw bytes into `user`, `nick`, `target` and `text` with `codePage`, each only
/// when the bytes are present. A field is assigned only when its result is non-empty and at
/// most MaxConvertedUnits long; otherwise it keeps what the producer put there. `host` is
/// never converted. Without a message nothing is converted.
void convertEventFields(IrcEvent& event, std::uint32_t codePage);

} // namespace tavlo
