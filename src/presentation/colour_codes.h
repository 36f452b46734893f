#pragma once

// IRC in-band formatting (bold, italic, underline, strike-through, monospace, reverse, colour,
// hex colour, reset) turned into chat markup or removed, and the escaping that makes outside
// text safe to place in a markup line. Pure functions.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

/// The IRC control characters the conversion understands.
enum class IrcCode : char16_t {
    Bold = 2,
    Colour = 3,
    HexColour = 4,
    Reset = 15,
    Monospace = 17,
    Reverse = 22,
    Italic = 29,
    StrikeThrough = 30,
    Underline = 31,
};

/// Every IrcCode as a bit at its code's position: one test tells a format code from text.
inline constexpr std::uint32_t IrcCodeMask = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 15) |
                                             (1u << 17) | (1u << 22) | (1u << 29) | (1u << 30) |
                                             (1u << 31);

/// True for the units convertIrcCodes() and stripIrcCodes() act on.
constexpr bool isIrcFormatCode(char16_t c)
{
    return c < 32 && ((IrcCodeMask >> c) & 1u) != 0;
}

/// A colour number that is not given.
inline constexpr int ColourUnset = -1;
/// The colour number that means "the view's own colour" (it closes what is open).
inline constexpr int ColourDefault = 99;

/// IRC colour numbers 0 to 15 as markup colour names.
inline constexpr std::array<QStringView, 16> IrcColourTable = {
    u"white",  u"black", u"blue", u"green", u"red",  u"maroon",  u"purple", u"orange",
    u"yellow", u"lime",  u"teal", u"aqua",  u"navy", u"fuchsia", u"gray",   u"silver",
};

/// The extended IRC colours 16 to 98 as 0xRRGGBB, as the clients that draw them agree.
inline constexpr std::array<std::uint32_t, 83> IrcExtendedColours = {
    0x470000, 0x472100, 0x474700, 0x324700, 0x004700, 0x00472c, 0x004747, 0x002747, 0x000047,
    0x2e0047, 0x470047, 0x47002a, 0x740000, 0x743a00, 0x747400, 0x517400, 0x007400, 0x007449,
    0x007474, 0x004074, 0x000074, 0x4b0074, 0x740074, 0x740045, 0xb50000, 0xb56300, 0xb5b500,
    0x7db500, 0x00b500, 0x00b571, 0x00b5b5, 0x0063b5, 0x0000b5, 0x7500b5, 0xb500b5, 0xb5006b,
    0xff0000, 0xff8c00, 0xffff00, 0xb2ff00, 0x00ff00, 0x00ffa0, 0x00ffff, 0x008cff, 0x0000ff,
    0xa500ff, 0xff00ff, 0xff0098, 0xff5959, 0xffb459, 0xffff71, 0xcfff60, 0x6fff6f, 0x65ffc9,
    0x6dffff, 0x59b4ff, 0x5959ff, 0xc459ff, 0xff66ff, 0xff59bc, 0xff9c9c, 0xffd39c, 0xffff9c,
    0xe2ff9c, 0x9cff9c, 0x9cffdb, 0x9cffff, 0x9cd3ff, 0x9c9cff, 0xdc9cff, 0xff9cff, 0xff94d3,
    0x000000, 0x131313, 0x282828, 0x363636, 0x4d4d4d, 0x656565, 0x818181, 0x9f9f9f, 0xbcbcbc,
    0xe2e2e2, 0xffffff,
};
static_assert(IrcColourTable.size() + IrcExtendedColours.size() == ColourDefault,
              "numbers 0 to 98 name a colour, 99 is the default");

/// "<" becomes "&lt;", ">" becomes "&gt;"; everything else, "&" included, is copied.
QString escapeMarkup(QStringView text);

/// What parseColourNumber read.
struct ColourNumber {
    bool ok = false;              ///< a number was read
    qsizetype consumed = 0;       ///< digits and the comma taken from the text
    int foreground = ColourUnset; ///< 0 to 99
    int background = ColourUnset; ///< 0 to 99, or ColourUnset when none was given
};

/// Reads "fg" or "fg,bg" (one or two digits each) from `text`, the text right after a colour
/// character. A comma counts only when a digit follows it.
ColourNumber parseColourNumber(QStringView text);

/// What parseHexColour read.
struct HexColourNumber {
    bool ok = false;              ///< a colour was read
    qsizetype consumed = 0;       ///< hex digits and the comma taken from the text
    std::uint32_t foreground = 0; ///< 0xRRGGBB
    bool hasBackground = false;   ///< ",RRGGBB" followed
    std::uint32_t background = 0; ///< 0xRRGGBB when hasBackground
};

/// Reads "RRGGBB" or "RRGGBB,RRGGBB" (exactly six hex digits each) from `text`, the text right
/// after a hex colour character. A comma counts only when six hex digits follow it.
HexColourNumber parseHexColour(QStringView text);

/// The format codes in the first `length` units of `text` as markup tags; every other unit is
/// copied. Bold, italic, underline, strike-through, monospace and reverse toggle; a colour
/// code sets the colours it names (none: both off); reset closes everything. Everything
/// opened is closed by the end.
QString convertIrcCodes(QStringView text, qsizetype length);
/// convertIrcCodes over the whole of `text`.
inline QString convertIrcCodes(QStringView text)
{
    return convertIrcCodes(text, text.size());
}

/// The first `length` units of `text` without format codes: a colour code takes the digits
/// and the comma convertIrcCodes() reads with it.
QString stripIrcCodes(QStringView text, qsizetype length);
/// stripIrcCodes over the whole of `text`.
inline QString stripIrcCodes(QStringView text)
{
    return stripIrcCodes(text, text.size());
}

} // namespace tavlo
