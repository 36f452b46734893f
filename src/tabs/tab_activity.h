#pragma once

// How much happened in a tab the user has not seen: the strip draws each level in its own
// colour, so a mention stands out from a join at a glance.

#include <cstdint>

namespace tavlo {

/// What arrived unseen in a tab, least to most; a tab keeps the highest until it is seen.
enum class TabActivity : std::uint8_t {
    None,      ///< nothing unseen
    Events,    ///< joins, parts, modes, server replies
    Message,   ///< someone said something
    Highlight, ///< someone named the user (the own nick or a `Highlights` word)
};

} // namespace tavlo
