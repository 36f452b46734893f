#include "presentation/colour_codes.h"

#include <cstring>

namespace tavlo {

namespace {

constexpr qsizetype MaxColourNumberUnits = 6;

constexpr QStringView CloseFont = u"</font>";
constexpr QStringView CloseBackground = u"</bgfont>";
constexpr QStringView OpenBold = u"<b>";
constexpr QStringView CloseBold = u"</b>";
constexpr QStringView OpenUnderline = u"<u>";
constexpr QStringView CloseUnderline = u"</u>";
constexpr QStringView OpenFontPrefix = u"<font color=\"";
constexpr QStringView OpenBackgroundPrefix = u"<bgfont color=\"";
constexpr QStringView OpenColourSuffix = u"\"> ";

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Unsigned decimal value of the leading digits of `digits` (at most six, so no overflow).
int leadingValue(QStringView digits)
{
    int value = 0;
    for (const QChar c : digits) {
        if (!isDigit(c.unicode()))
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

constexpr char16_t code(IrcCode c)
{
    return static_cast<char16_t>(c);
}

bool isFormatCode(char16_t c)
{
    return c == code(IrcCode::Bold) || c == code(IrcCode::Colour) || c == code(IrcCode::Reset) ||
           c == code(IrcCode::Underline);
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

// The four styles a conversion may hold open, closed in this fixed order.
struct OpenStyles {
    bool foreground = false;
    bool background = false;
    bool bold = false;
    bool underline = false;

    template <class Sink> void closeColours(Sink& out)
    {
        if (foreground)
            out.put(CloseFont);
        if (background)
            out.put(CloseBackground);
        foreground = background = false;
    }

    template <class Sink> void closeAll(Sink& out)
    {
        closeColours(out);
        if (bold)
            out.put(CloseBold);
        if (underline)
            out.put(CloseUnderline);
        bold = underline = false;
    }
};

template <class Sink> void openColour(Sink& out, QStringView prefix, int number)
{
    out.put(prefix);
    out.put(IrcColourTable[static_cast<std::size_t>(number)]);
    out.put(OpenColourSuffix);
}

template <class Sink> void convertInto(QStringView text, Sink& out)
{
    const qsizetype length = text.size();
    OpenStyles open;
    qsizetype i = 0;
    while (i < length) {
        // Plain text is copied a run at a time; only the four codes need a look.
        qsizetype end = i;
        while (end < length && !isFormatCode(text[end].unicode()))
            ++end;
        if (end > i) {
            out.put(text.sliced(i, end - i));
            i = end;
            continue;
        }
        switch (static_cast<IrcCode>(text[i].unicode())) {
        case IrcCode::Colour: {
            open.closeColours(out);
            const ColourNumber number = parseColourNumber(text.sliced(i + 1));
            if (number.ok && number.consumed > 0) {
                if (number.foreground != ColourUnset) {
                    openColour(out, OpenFontPrefix, number.foreground);
                    open.foreground = true;
                }
                if (number.background != ColourUnset) {
                    openColour(out, OpenBackgroundPrefix, number.background);
                    open.background = true;
                }
                i += number.consumed;
            }
            break;
        }
        case IrcCode::Bold:
            if (!open.bold) {
                out.put(OpenBold);
                open.bold = true;
            }
            break;
        case IrcCode::Underline:
            if (!open.underline) {
                out.put(OpenUnderline);
                open.underline = true;
            }
            break;
        case IrcCode::Reset:
            open.closeAll(out);
            break;
        }
        ++i;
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
    qsizetype n = 0;
    while (n < text.size() && n < MaxColourNumberUnits &&
           (isDigit(text[n].unicode()) || text[n] == u','))
        ++n;
    if (n == 0 || text[0] == u',')
        return result;

    const QStringView piece = text.first(n);
    result.ok = true;
    result.consumed = n;
    result.foreground = leadingValue(piece);
    for (qsizetype comma = 1; comma < n; ++comma) {
        if (piece[comma] == u',') {
            result.background = leadingValue(piece.sliced(comma + 1));
            break;
        }
    }
    // Backgrounds stop at 14: 15 is refused although it names a colour.
    if (result.foreground > 15)
        result.foreground = ColourUnset;
    if (result.background >= 15)
        result.background = ColourUnset;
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
    // The result is never longer than what is read.
    QString out(length, Qt::Uninitialized);
    QChar* at = out.data();
    qsizetype i = 0;
    while (i < length) {
        const char16_t c = text[i].unicode();
        if (c == code(IrcCode::Bold) || c == code(IrcCode::Reset) ||
            c == code(IrcCode::Underline)) {
            ++i;
            continue;
        }
        if (c != code(IrcCode::Colour)) {
            *at++ = QChar(c);
            ++i;
            continue;
        }
        // Digits and the first comma go with the code; the unit that ends the run is kept
        // as it is, even when it is another control code.
        qsizetype j = i + 1;
        bool commaSeen = false;
        while (j < length) {
            const char16_t d = text[j].unicode();
            if (isDigit(d)) {
                ++j;
            } else if (d == u',' && !commaSeen) {
                commaSeen = true;
                ++j;
            } else {
                break;
            }
        }
        if (j < length)
            *at++ = text[j];
        i = j + 1;
    }
    out.truncate(at - out.constData());
    return out;
}

} // namespace tavlo
