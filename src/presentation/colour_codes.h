#pragma once

// IRC in-band formatting (bold, colour, underline, reset) turned into chat markup or removed,
// and the escaping that makes outside text safe to place in a markup line. Pure functions.

#include <QString>
#include <QStringView>

#include <array>

namespace tavlo {

/// The IRC control characters the conversion understands.
enum class IrcCode : char16_t {
    Bold = 2,
    Colour = 3,
    Reset = 15,
    Underline = 31,
};

/// A colour number that is not set (or was refused).
inline constexpr int ColourUnset = -1;

/// IRC colour numbers 0 to 15 as markup colour names.
inline constexpr std::array<QStringView, 16> IrcColourTable = {
    u"white",  u"black", u"blue", u"green", u"red",  u"maroon",  u"purple", u"orange",
    u"yellow", u"lime",  u"teal", u"aqua",  u"navy", u"fuchsia", u"gray",   u"silver",
};

/// "<" becomes "&lt;", ">" becomes "&gt;"; everything else, "&" included, is copied.
QString escapeMarkup(QStringView text);

/// What parseColourNumber read.
struct ColourNumber {
    bool ok = false;              ///< a number was read
    qsizetype consumed = 0;       ///< digits and commas taken from the text
    int foreground = ColourUnset; ///< 0 to 15, or ColourUnset
    int background = ColourUnset; ///< 0 to 14, or ColourUnset
};

/// Reads "fg" or "fg,bg" (at most 6 digits and commas) from `text`, the text right after a
/// colour character.
ColourNumber parseColourNumber(QStringView text);

/// Bold, colour, underline and reset codes in the first `length` units of `text` as markup
/// tags; every other unit is copied. Everything opened is closed by the end.
QString convertIrcCodes(QStringView text, qsizetype length);
/// convertIrcCodes over the whole of `text`.
inline QString convertIrcCodes(QStringView text)
{
    return convertIrcCodes(text, text.size());
}

/// The first `length` units of `text` without bold, underline, reset and colour codes (a
/// colour code takes its digits and one comma with it).
QString stripIrcCodes(QStringView text, qsizetype length);
/// stripIrcCodes over the whole of `text`.
inline QString stripIrcCodes(QStringView text)
{
    return stripIrcCodes(text, text.size());
}

} // namespace tavlo
