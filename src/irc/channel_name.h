#pragma once

// "Is this a channel": one answer, from the characters the connection's server said a
// channel name starts with (CHANTYPES).

#include <QStringView>

namespace tavlo {

/// Channel types before a server announced its own.
inline constexpr QStringView DefaultChannelTypes = u"#&";

/// True when `name` starts with one of `channelTypes`.
inline bool isChannelName(QStringView name, QStringView channelTypes)
{
    return !name.isEmpty() && channelTypes.contains(name.front());
}

} // namespace tavlo
