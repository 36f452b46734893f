#include "presentation/colour_codes.h"

namespace tavlo {

namespace {

constexpr qsizetype MaxColourNumberUnits = 6;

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

// The four styles a conversion may hold open, closed in this fixed order.
struct OpenStyles {
    bool foreground = false;
    bool background = false;
    bool bold = false;
    bool underline = false;

    void closeColours(QString& out)
    {
        if (foreground)
            out += u"</font>";
        if (background)
            out += u"</bgfont>";
        foreground = background = false;
    }

    void closeAll(QString& out)
    {
        closeColours(out);
        if (bold)
            out += u"</b>";
        if (underline)
            out += u"</u>";
        bold = underline = false;
    }
};

void openColour(QString& out, QStringView tag, int number)
{
    out += u'<';
    out += tag;
    out += u" color=\"";
    out += QStringView(IrcColourTable[static_cast<std::size_t>(number)]);
    out += u"\"> ";
}

} // namespace

QString escapeMarkup(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            out += c;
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
    const qsizetype comma = piece.indexOf(u',');
    if (comma >= 0)
        result.background = leadingValue(piece.sliced(comma + 1));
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

    QString out;
    out.reserve(length + length / 2 + 16);
    OpenStyles open;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case code(IrcCode::Colour): {
            open.closeColours(out);
            const ColourNumber number = parseColourNumber(text.sliced(i + 1));
            if (number.ok && number.consumed > 0) {
                if (number.foreground != ColourUnset) {
                    openColour(out, u"font", number.foreground);
                    open.foreground = true;
                }
                if (number.background != ColourUnset) {
                    openColour(out, u"bgfont", number.background);
                    open.background = true;
                }
                i += number.consumed;
            }
            break;
        }
        case code(IrcCode::Bold):
            if (!open.bold) {
                out += u"<b>";
                open.bold = true;
            }
            break;
        case code(IrcCode::Underline):
            if (!open.underline) {
                out += u"<u>";
                open.underline = true;
            }
            break;
        case code(IrcCode::Reset):
            open.closeAll(out);
            break;
        default:
            out += QChar(c);
        }
    }
    open.closeAll(out);
    return out;
}

QString stripIrcCodes(QStringView text, qsizetype length)
{
    length = qBound(qsizetype(0), length, text.size());
    QString out;
    out.reserve(length);
    qsizetype i = 0;
    while (i < length) {
        const char16_t c = text[i].unicode();
        if (c == code(IrcCode::Bold) || c == code(IrcCode::Reset) ||
            c == code(IrcCode::Underline)) {
            ++i;
            continue;
        }
        if (c != code(IrcCode::Colour)) {
            out += QChar(c);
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
            out += text[j];
        i = j + 1;
    }
    return out;
}

} // namespace tavlo
