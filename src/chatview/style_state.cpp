/*
 * Tracks the style along one markup line as its tag tokens are applied in order. Opening and
 * closing tags switch flag bits or the reverse state, while colour tags replace the current colour
 * and use a stack to get the earlier one back. Text and background colours share one path through
 * apply but have separate stacks. The colour value is parsed from the line itself, as hex digits
 * or a quoted name, and what can't be read as a colour gives the default text colour.
 */
#include "chatview/style_state.h"

namespace tavlo {
namespace {

constexpr char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Only `text` is folded, so `lowerAscii` must already be lower case. The lengths must match too:
// "re" and "redd" both fail against "red".
bool equalsFolded(QStringView text, const char16_t* lowerAscii)
{
    qsizetype i = 0;
    for (; lowerAscii[i] != 0; ++i) {
        if (i >= text.size() || foldAscii(text[i].unicode()) != lowerAscii[i]) {
            return false;
        }
    }
    return i == text.size();
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    const char16_t folded = foldAscii(c);
    if (folded >= u'a' && folded <= u'f') {
        return folded - u'a' + 10;
    }
    return -1;
}

// The flag each style tag switches; 0 for the tags that are not style flags.
constexpr StyleFlags flagOf(TagCode code)
{
    switch (code) {
    case TagCode::Bold:
        return StyleBold;
    case TagCode::Italic:
        return StyleItalic;
    case TagCode::Underline:
        return StyleUnderline;
    case TagCode::Superscript:
        return StyleSuperscript;
    case TagCode::Subscript:
        return StyleSubscript;
    case TagCode::StrikeThrough:
        return StyleStrikeThrough;
    case TagCode::Monospace:
        return StyleMonospace;
    default:
        return 0;
    }
}

constexpr char16_t ColourAttribute[] = u"color=";
constexpr qsizetype ColourAttributeLength = 6;

// "color=" counts only right after "<font " or "<bgfont " (one blank). It must lie inside
// the tag itself: text after the tag's end is never read as its attribute.
bool colourAttributeAt(QStringView tag, qsizetype offset)
{
    if (tag.size() < offset + ColourAttributeLength) {
        return false;
    }
    return equalsFolded(tag.mid(offset, ColourAttributeLength), ColourAttribute);
}

} // namespace

Colour colourByName(QStringView name)
{
    if (name.isEmpty()) {
        return DefaultTextColour;
    }
    // Comparing first letters skips most full comparisons; the empty name has already returned, so
    // index 0 exists.
    const char16_t first = foldAscii(name[0].unicode());
    for (const NamedColour& entry : ColourNames) {
        if (entry.name[0] == first && equalsFolded(name, entry.name)) {
            return entry.value;
        }
    }
    return DefaultTextColour;
}

Colour colourValue(QStringView rest)
{
    qsizetype i = 0;
    if (i < rest.size() && (rest[i] == u'"' || rest[i] == u'\'')) {
        ++i;
    }
    if (i < rest.size() && rest[i] == u'#') {
        // Only the last six digits matter, so a long run cannot overflow into the top byte.
        Colour value = 0;
        for (++i; i < rest.size(); ++i) {
            const int digit = hexDigit(rest[i].unicode());
            if (digit < 0) {
                break;
            }
            // Each digit shifts the earlier ones up and the mask drops the seventh, so "#12345678"
            // gives 0x345678. A "#" with no digits gives 0.
            value = ((value << 4) | Colour(digit)) & 0x00ffffffu;
        }
        return value;
    }
    const QStringView name = rest.mid(i);
    qsizetype end = name.indexOf(QChar(u'"'));
    if (end < 0) {
        end = name.indexOf(QChar(u'\''));
    }
    // A name needs a closing quote, as nothing else marks its end; hex digits simply stop at the
    // first other character.
    if (end < 0) {
        return DefaultTextColour;
    }
    return colourByName(name.first(end));
}

void StyleState::reset()
{
    m_flags = 0;
    m_reverse = false;
    m_text = DefaultTextColour;
    m_background = DefaultBackgroundColour;
    // The colours are set first, because each stack takes its fallback entry from them.
    m_textStack.reset(m_text);
    m_backgroundStack.reset(m_background);
}

void StyleState::apply(QStringView line, const Token& token)
{
    const bool opening = token.kind == TokenKind::OpenTag;
    if (!opening && token.kind != TokenKind::CloseTag) {
        return;
    }
    // Flags are bits, not counters: after two opening bold tags, one closing tag turns bold off.
    if (const StyleFlags flag = flagOf(token.tag); flag != 0) {
        m_flags = opening ? StyleFlags(m_flags | flag) : StyleFlags(m_flags & ~flag);
        return;
    }
    if (token.tag == TagCode::Reverse) {
        m_reverse = opening;
        return;
    }
    const bool text = token.tag == TagCode::TextColour;
    if (!text && token.tag != TagCode::Background) {
        return;
    }
    Colour& current = text ? m_text : m_background;
    ColourStack& stack = text ? m_textStack : m_backgroundStack;
    if (!opening) {
        // With surplus closing tags the stack keeps returning the line's starting colour, so no
        // check for an empty stack is needed here.
        current = stack.pop();
        return;
    }
    // "<font color=" and "<bgfont color=": the attribute starts after the name and one blank.
    const qsizetype offset = text ? 6 : 8;
    const QStringView tag = line.mid(token.start, token.length);
    if (colourAttributeAt(tag, offset)) {
        // For a tag at 0 reading <font color="red">, the attribute is at 6 and the value at 12,
        // its opening quote.
        const qsizetype valueStart = token.start + offset + ColourAttributeLength;
        // The stack saves the colour being replaced, not the new one: red then blue on black saves
        // black, then red, and closing tags give red, then black. When the stack is full the new
        // colour still applies.
        current = stack.push(current, colourValue(line.mid(valueStart)));
    }
}

} // namespace tavlo
