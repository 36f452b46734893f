#pragma once

// The style of the text at one point of a markup line: five flags, the current colours and
// the two colour stacks that closing colour tags pop. Reset at the start of every line, so
// nothing a line sets leaks into the next.

#include "chatview/markup_tokenizer.h"
#include "platform/colour.h"

#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

/// The view's default text colour.
inline constexpr Colour DefaultTextColour = rgb(0, 0, 0);
/// The view's default background colour.
inline constexpr Colour DefaultBackgroundColour = rgb(255, 255, 255);

/// One markup colour name.
struct NamedColour {
    const char16_t* name;
    Colour value;
};

/// The 16 colour names, in the order of the IRC colour numbers 0 to 15.
inline constexpr std::array<NamedColour, 16> ColourNames = {{
    {u"white", rgb(255, 255, 255)},
    {u"black", rgb(0, 0, 0)},
    {u"blue", rgb(0, 0, 255)},
    {u"green", rgb(0, 128, 0)},
    {u"red", rgb(255, 0, 0)},
    {u"maroon", rgb(128, 0, 0)},
    {u"purple", rgb(128, 0, 128)},
    {u"orange", rgb(255, 165, 0)},
    {u"yellow", rgb(255, 255, 0)},
    {u"lime", rgb(0, 255, 0)},
    {u"teal", rgb(0, 128, 128)},
    {u"aqua", rgb(0, 255, 255)},
    {u"navy", rgb(0, 0, 128)},
    {u"fuchsia", rgb(255, 0, 255)},
    {u"gray", rgb(128, 128, 128)},
    {u"silver", rgb(192, 192, 192)},
}};

/// The colour of `name`, compared case-insensitively; black for an unknown or empty name.
Colour colourByName(QStringView name);

/// The colour meant by the text that follows "color=" (`rest` runs to the end of the line):
/// an optional quote, then "#" and hex digits read as 0x00BBGGRR (the last six digits count),
/// or a name up to the next double quote (else the next single quote); black otherwise.
Colour colourValue(QStringView rest);

/// Bits of StyleFlags.
enum StyleFlag : std::uint8_t {
    StyleBold = 1,
    StyleItalic = 2,
    StyleUnderline = 4,
    StyleSuperscript = 8,
    StyleSubscript = 16,
    StyleStrikeThrough = 32,
    StyleMonospace = 64,
};

/// A combination of StyleFlag bits; 128 possible fonts.
using StyleFlags = std::uint8_t;

/// Fonts a chat view may need: one per combination of the StyleFlag bits.
inline constexpr int StyleFontCount = 128;

/// How the font of a style derives from the base font.
struct StyleFont {
    int pixelHeight; ///< 7/10 of the base (truncated) for superscript and subscript
    int weight;      ///< 700 bold, else 400
    bool italic;
    bool underline;
    bool strikeThrough = false;
    bool monospace = false; ///< the fixed-pitch face instead of the chat font's
    bool operator==(const StyleFont&) const = default;
};

/// The font for `style` given the base font's pixel height.
constexpr StyleFont fontForStyle(StyleFlags style, int basePixelHeight)
{
    const bool small = (style & (StyleSuperscript | StyleSubscript)) != 0;
    return StyleFont{small ? basePixelHeight * 7 / 10 : basePixelHeight,
                     (style & StyleBold) != 0 ? 700 : 400,
                     (style & StyleItalic) != 0,
                     (style & StyleUnderline) != 0,
                     (style & StyleStrikeThrough) != 0,
                     (style & StyleMonospace) != 0};
}

/// A saved-colour stack of one line: at most 20 entries; the bottom entry keeps the line's
/// starting colour, so surplus closing tags fall back to it.
class ColourStack {
public:
    /// Most colours saved.
    static constexpr int Capacity = 20;

    /// Empties the stack for a line that starts in `start`.
    void reset(Colour start)
    {
        m_count = 0;
        m_entries[0] = start;
    }
    /// Saves `current` (twice on the first push) while there is room; returns the new colour.
    Colour push(Colour current, Colour colour)
    {
        if (m_count == 0) {
            m_entries[m_count++] = current;
        }
        if (m_count < Capacity) {
            m_entries[m_count++] = current;
        }
        return colour;
    }
    /// The colour a closing tag restores: the top entry (removed), or the bottom one.
    Colour pop()
    {
        if (m_count > 0) {
            return m_entries[--m_count];
        }
        return m_entries[0];
    }
    /// Entries held.
    int size() const { return m_count; }

private:
    std::array<Colour, Capacity> m_entries{};
    int m_count = 0;
};

/// The style at one point of a line.
class StyleState {
public:
    /// A state at the start of a line.
    StyleState() { reset(); }

    /// Back to the start of a line: no flags, default colours, empty stacks.
    void reset();
    /// Applies a tag token of `line` (words change nothing). Breaks and images change nothing
    /// here; the layout handles them.
    void apply(QStringView line, const Token& token);

    StyleFlags flags() const { return m_flags; }
    /// The colour text is drawn in: the background colour while reverse is on.
    Colour textColour() const { return m_reverse ? m_background : m_text; }
    /// The colour cells are filled with: the text colour while reverse is on.
    Colour backgroundColour() const { return m_reverse ? m_text : m_background; }
    /// True between "<rev>" and "</rev>".
    bool reversed() const { return m_reverse; }
    const ColourStack& textStack() const { return m_textStack; }
    const ColourStack& backgroundStack() const { return m_backgroundStack; }

private:
    StyleFlags m_flags = 0;
    bool m_reverse = false;
    Colour m_text = DefaultTextColour;
    Colour m_background = DefaultBackgroundColour;
    ColourStack m_textStack;
    ColourStack m_backgroundStack;
};

} // namespace tavlo
