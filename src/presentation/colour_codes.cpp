#include "presentation/colour_codes.h"

#include <bit>
#include <cstring>

namespace tavlo {

namespace {

constexpr qsizetype MaxColourDigits = 2;
constexpr qsizetype HexColourDigits = 6;

constexpr QStringView CloseFont = u"</font>";
constexpr QStringView CloseBackground = u"</bgfont>";
constexpr QStringView OpenFontPrefix = u"<font color=\"";
constexpr QStringView OpenBackgroundPrefix = u"<bgfont color=\"";
constexpr QStringView OpenColourSuffix = u"\"> ";

constexpr char16_t code(IrcCode c)
{
    return static_cast<char16_t>(c);
}

// The styles a code switches on and off, in the order a reset closes them (after the colours).
struct ToggleStyle {
    IrcCode code;
    QStringView open;
    QStringView close;
};

constexpr std::array<ToggleStyle, 6> Toggles = {{
    {IrcCode::Bold, u"<b>", u"</b>"},
    {IrcCode::Underline, u"<u>", u"</u>"},
    {IrcCode::Italic, u"<i>", u"</i>"},
    {IrcCode::StrikeThrough, u"<s>", u"</s>"},
    {IrcCode::Monospace, u"<tt>", u"</tt>"},
    {IrcCode::Reverse, u"<rev>", u"</rev>"},
}};

// Every code is a toggle or one of colour, hex colour and reset.
static_assert(std::popcount(IrcCodeMask) == Toggles.size() + 3, "each code has its handling");

// For each unit below 32, the index of its row in Toggles, or -1.
constexpr std::array<std::int8_t, 32> ToggleIndex = [] {
    std::array<std::int8_t, 32> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < Toggles.size(); ++i)
        index[code(Toggles[i].code)] = std::int8_t(i);
    return index;
}();

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads one or two digits at `at`; returns how many were read (0: none).
qsizetype readNumber(QStringView text, qsizetype at, int& value)
{
    qsizetype n = 0;
    value = 0;
    while (n < MaxColourDigits && at + n < text.size() && isDigit(text[at + n].unicode())) {
        value = value * 10 + (text[at + n].unicode() - u'0');
        ++n;
    }
    return n;
}

// Reads exactly six hex digits at `at` as 0xRRGGBB; false when they are not all there.
bool readHex(QStringView text, qsizetype at, std::uint32_t& value)
{
    if (at + HexColourDigits > text.size())
        return false;
    std::uint32_t read = 0;
    for (qsizetype i = 0; i < HexColourDigits; ++i) {
        const int digit = hexDigit(text[at + i].unicode());
        if (digit < 0)
            return false;
        read = (read << 4) | std::uint32_t(digit);
    }
    value = read;
    return true;
}

// The conversion runs twice: once to count the result's size, once to write it into a string
// of exactly that size. Growing a QString append by append cost three quarters of the time.
struct CountingSink {
    qsizetype size = 0;
    void put(QStringView text) { size += text.size(); }
};

struct WritingSink {
    QChar* at;
    void put(QStringView text)
    {
        std::memcpy(static_cast<void*>(at), text.data(),
                    static_cast<std::size_t>(text.size()) * sizeof(QChar));
        at += text.size();
    }
};

// "#" and the colour as the markup reads it: blue, green, red (0x00BBGGRR), lower-case hex.
struct MarkupHex {
    std::array<char16_t, 7> units{};
    explicit MarkupHex(std::uint32_t rgb)
    {
        constexpr char16_t Digits[] = u"0123456789abcdef";
        const std::uint32_t bgr = ((rgb & 0xffu) << 16) | (rgb & 0xff00u) | ((rgb >> 16) & 0xffu);
        units[0] = u'#';
        for (int i = 0; i < 6; ++i)
            units[std::size_t(6 - i)] = Digits[(bgr >> (4 * i)) & 0xfu];
    }
    QStringView view() const { return QStringView(units.data(), qsizetype(units.size())); }
};

// What a conversion holds open: the two colours and one bit per row of Toggles.
struct OpenStyles {
    bool foreground = false;
    bool background = false;
    unsigned toggles = 0;

    template <class Sink> void closeForeground(Sink& out)
    {
        if (foreground)
            out.put(CloseFont);
        foreground = false;
    }

    template <class Sink> void closeBackground(Sink& out)
    {
        if (background)
            out.put(CloseBackground);
        background = false;
    }

    template <class Sink> void closeAll(Sink& out)
    {
        closeForeground(out);
        closeBackground(out);
        for (std::size_t i = 0; i < Toggles.size(); ++i) {
            if ((toggles & (1u << i)) != 0)
                out.put(Toggles[i].close);
        }
        toggles = 0;
    }

    template <class Sink> void toggle(Sink& out, std::size_t row)
    {
        const unsigned bit = 1u << row;
        out.put((toggles & bit) != 0 ? Toggles[row].close : Toggles[row].open);
        toggles ^= bit;
    }
};

template <class Sink> void openColour(Sink& out, QStringView prefix, QStringView colour)
{
    out.put(prefix);
    out.put(colour);
    out.put(OpenColourSuffix);
}

// Opens colour `number` (0 to 98); 0 to 15 keep their names.
template <class Sink> void openNumbered(Sink& out, QStringView prefix, int number)
{
    if (number < int(IrcColourTable.size())) {
        openColour(out, prefix, IrcColourTable[std::size_t(number)]);
        return;
    }
    const MarkupHex hex(IrcExtendedColours[std::size_t(number) - IrcColourTable.size()]);
    openColour(out, prefix, hex.view());
}

// A colour code: sets what it names (99 sets the view's own colour), closes both when it
// names nothing. Returns the units after the code that it took.
template <class Sink> qsizetype applyColour(QStringView rest, OpenStyles& open, Sink& out)
{
    const ColourNumber number = parseColourNumber(rest);
    if (!number.ok) {
        open.closeForeground(out);
        open.closeBackground(out);
        return 0;
    }
    const bool background = number.background != ColourUnset;
    open.closeForeground(out);
    if (background)
        open.closeBackground(out);
    if (number.foreground != ColourDefault) {
        openNumbered(out, OpenFontPrefix, number.foreground);
        open.foreground = true;
    }
    if (background && number.background != ColourDefault) {
        openNumbered(out, OpenBackgroundPrefix, number.background);
        open.background = true;
    }
    return number.consumed;
}

template <class Sink> qsizetype applyHexColour(QStringView rest, OpenStyles& open, Sink& out)
{
    const HexColourNumber number = parseHexColour(rest);
    open.closeForeground(out);
    if (!number.ok || number.hasBackground)
        open.closeBackground(out);
    if (!number.ok)
        return 0;
    openColour(out, OpenFontPrefix, MarkupHex(number.foreground).view());
    open.foreground = true;
    if (number.hasBackground) {
        openColour(out, OpenBackgroundPrefix, MarkupHex(number.background).view());
        open.background = true;
    }
    return number.consumed;
}

template <class Sink> void convertInto(QStringView text, Sink& out)
{
    const qsizetype length = text.size();
    OpenStyles open;
    qsizetype i = 0;
    while (i < length) {
        // Plain text is copied a run at a time; only the format codes need a look.
        qsizetype end = i;
        while (end < length && !isIrcFormatCode(text[end].unicode()))
            ++end;
        if (end > i) {
            out.put(text.sliced(i, end - i));
            i = end;
            continue;
        }
        const char16_t c = text[i].unicode();
        ++i;
        if (c == code(IrcCode::Colour)) {
            i += applyColour(text.sliced(i), open, out);
        } else if (c == code(IrcCode::HexColour)) {
            i += applyHexColour(text.sliced(i), open, out);
        } else if (c == code(IrcCode::Reset)) {
            open.closeAll(out);
        } else {
            open.toggle(out, std::size_t(ToggleIndex[c]));
        }
    }
    open.closeAll(out);
}

} // namespace

QString escapeMarkup(QStringView text)
{
    qsizetype brackets = 0;
    for (const QChar c : text)
        brackets += (c == u'<' || c == u'>') ? 1 : 0;
    if (brackets == 0)
        return text.toString();

    // "&lt;" and "&gt;" are three units longer than what they stand for.
    QString out(text.size() + 3 * brackets, Qt::Uninitialized);
    QChar* at = out.data();
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            *at++ = u'&';
            *at++ = u'l';
            *at++ = u't';
            *at++ = u';';
            break;
        case u'>':
            *at++ = u'&';
            *at++ = u'g';
            *at++ = u't';
            *at++ = u';';
            break;
        default:
            *at++ = c;
        }
    }
    return out;
}

ColourNumber parseColourNumber(QStringView text)
{
    ColourNumber result;
    int foreground = 0;
    const qsizetype n = readNumber(text, 0, foreground);
    if (n == 0)
        return result;
    result.ok = true;
    result.consumed = n;
    result.foreground = foreground;
    if (n < text.size() && text[n] == u',') {
        int background = 0;
        const qsizetype m = readNumber(text, n + 1, background);
        if (m > 0) {
            result.background = background;
            result.consumed = n + 1 + m;
        }
    }
    return result;
}

HexColourNumber parseHexColour(QStringView text)
{
    HexColourNumber result;
    if (!readHex(text, 0, result.foreground))
        return result;
    result.ok = true;
    result.consumed = HexColourDigits;
    if (HexColourDigits < text.size() && text[HexColourDigits] == u',' &&
        readHex(text, HexColourDigits + 1, result.background)) {
        result.hasBackground = true;
        result.consumed = 2 * HexColourDigits + 1;
    }
    return result;
}

QString convertIrcCodes(QStringView text, qsizetype length)
{
    length = qBound(qsizetype(0), length, text.size());
    if (length == 0)
        return {};
    text = text.first(length);

    CountingSink counter;
    convertInto(text, counter);
    QString out(counter.size, Qt::Uninitialized);
    WritingSink writer{out.data()};
    convertInto(text, writer);
    return out;
}

QString stripIrcCodes(QStringView text, qsizetype length)
{
    length = qBound(qsizetype(0), length, text.size());
    text = text.first(length);
    // The result is never longer than what is read.
    QString out(length, Qt::Uninitialized);
    QChar* at = out.data();
    qsizetype i = 0;
    while (i < length) {
        const char16_t c = text[i].unicode();
        ++i;
        if (!isIrcFormatCode(c)) {
            *at++ = QChar(c);
        } else if (c == code(IrcCode::Colour)) {
            i += parseColourNumber(text.sliced(i)).consumed;
        } else if (c == code(IrcCode::HexColour)) {
            i += parseHexColour(text.sliced(i)).consumed;
        }
    }
    out.truncate(at - out.constData());
    return out;
}

} // namespace tavlo
