#include "chatview/link_detector.h"

#include <QChar>

#include <array>
#include <cstdint>

namespace tavlo {
namespace {

// The schemes that make a link, lower case, each with what must follow it.
constexpr std::array<QStringView, 8> Schemes = {
    u"http://", u"https://", u"ftp://", u"ftps://", u"sftp://", u"irc://", u"ircs://", u"ws://",
};
constexpr QStringView WwwPrefix = u"www.";

constexpr char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// What each ASCII unit is to the scan.
enum AsciiClass : std::uint8_t { WordUnit = 1, SchemeLetter = 2 };

constexpr std::array<std::uint8_t, 128> AsciiClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char16_t c = 0; c < 128; ++c) {
        const bool alnum =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        classes[c] = (alnum || c == u'_') ? WordUnit : 0;
    }
    for (const char16_t c : {u'f', u'h', u'i', u's', u'w'}) {
        classes[c] |= SchemeLetter;
        classes[c - (u'a' - u'A')] |= SchemeLetter;
    }
    return classes;
}();

// A letter or digit in any script: what glues a would-be link to the word before it.
bool isWordUnit(char16_t c)
{
    if (c < 0x80)
        return (AsciiClasses[c] & WordUnit) != 0;
    return QChar::isLetterOrNumber(c);
}

// The first letter of "www." or of a scheme, in either case.
bool startsUrlScheme(char16_t c)
{
    return c < 0x80 && (AsciiClasses[c] & SchemeLetter) != 0;
}

// The channel types as bits for ASCII, the text itself for the rest.
class ChannelTypeSet {
public:
    explicit ChannelTypeSet(QStringView types) : m_types(types)
    {
        for (const QChar c : types) {
            if (c.unicode() < 0x80)
                m_ascii[c.unicode() / 64] |= std::uint64_t(1) << (c.unicode() % 64);
            else
                m_other = true;
        }
    }
    bool contains(char16_t c) const
    {
        if (c < 0x80)
            return ((m_ascii[c / 64] >> (c % 64)) & 1u) != 0;
        return m_other && m_types.contains(QChar(c));
    }

private:
    QStringView m_types;
    std::array<std::uint64_t, 2> m_ascii{};
    bool m_other = false;
};

// Units no link runs through.
bool endsLink(char16_t c)
{
    if (c < 0x80)
        return c <= u' ' || c == 0x7f || c == u'<' || c == u'>' || c == u'"';
    switch (c) {
    case 0x00ab: // guillemets and curly double quotes stand around a link, never in one
    case 0x00bb:
    case 0x201c:
    case 0x201d:
        return true;
    default:
        return QChar::isSpace(c) || c < 0xa0;
    }
}

// Units a channel name never holds beyond those (RFC 2812 forbids the comma and BEL).
bool endsChannel(char16_t c)
{
    return endsLink(c) || c == u',';
}

// Punctuation that ends a sentence rather than a link.
bool isTrailingPunctuation(char16_t c)
{
    switch (c) {
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'!':
    case u'?':
    case u'\'':
    case 0x2019: // curly apostrophe
    case 0x3002: // ideographic full stop
    case 0xff0c: // fullwidth comma
    case 0xff0e: // fullwidth full stop
    case 0x2026: // ellipsis
        return true;
    default:
        return false;
    }
}

// A unit before which a channel name may start: the start, a blank, a bracket or a quote.
bool opensChannel(char16_t c)
{
    switch (c) {
    case u'(':
    case u'[':
    case u'{':
    case u'<':
    case u'"':
    case u'\'':
    case 0x2018: // curly single quote
        return true;
    default:
        return endsLink(c);
    }
}

bool startsWithFolded(const char16_t* s, qsizetype size, qsizetype at, QStringView lower)
{
    if (at + lower.size() > size)
        return false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (foldAscii(s[at + i]) != lower[i].unicode())
            return false;
    }
    return true;
}

// The end of the link that starts at `start` and may run to `end`, once the punctuation a
// sentence puts after it is taken off; a closing bracket stays only with its opening one.
qsizetype trimEnd(const char16_t* s, qsizetype start, qsizetype end)
{
    while (end > start) {
        const char16_t last = s[end - 1];
        if (isTrailingPunctuation(last)) {
            --end;
            continue;
        }
        char16_t opening = 0;
        if (last == u')')
            opening = u'(';
        else if (last == u']')
            opening = u'[';
        else if (last == u'}')
            opening = u'{';
        if (opening == 0)
            break;
        qsizetype depth = 0;
        for (qsizetype i = start; i < end; ++i) {
            if (s[i] == opening)
                ++depth;
            else if (s[i] == last)
                --depth;
        }
        if (depth >= 0)
            break;
        --end;
    }
    return end;
}

qsizetype runEnd(const char16_t* s, qsizetype size, qsizetype from, bool channel)
{
    qsizetype end = from;
    while (end < size && !(channel ? endsChannel(s[end]) : endsLink(s[end])))
        ++end;
    return end;
}

// A "www." address needs a dot inside its host: "www.example" alone is a word.
bool hasDottedHost(const char16_t* s, qsizetype hostStart, qsizetype end)
{
    qsizetype labelLength = 0;
    for (qsizetype i = hostStart; i < end; ++i) {
        const char16_t c = s[i];
        if (c == u'/' || c == u':' || c == u'?' || c == u'#')
            break;
        if (c == u'.') {
            if (labelLength == 0)
                return false;
            return i + 1 < end && s[i + 1] != u'/' && s[i + 1] != u':' && s[i + 1] != u'.';
        }
        ++labelLength;
    }
    return false;
}

// The length of the URL at `at`, or 0 when none starts there.
qsizetype urlAt(const char16_t* s, qsizetype size, qsizetype at)
{
    const char16_t first = foldAscii(s[at]);
    if (first == u'w' && startsWithFolded(s, size, at, WwwPrefix)) {
        const qsizetype end = trimEnd(s, at, runEnd(s, size, at, false));
        return hasDottedHost(s, at + WwwPrefix.size(), end) ? end - at : 0;
    }
    for (const QStringView scheme : Schemes) {
        if (scheme[0].unicode() != first || !startsWithFolded(s, size, at, scheme))
            continue;
        const qsizetype end = trimEnd(s, at, runEnd(s, size, at + scheme.size(), false));
        // Something must follow the scheme that is not a slash.
        if (end <= at + scheme.size() || s[at + scheme.size()] == u'/')
            return 0;
        return end - at;
    }
    return 0;
}

qsizetype channelAt(const char16_t* s, qsizetype size, qsizetype at, QStringView types)
{
    const qsizetype end = trimEnd(s, at, runEnd(s, size, at + 1, true));
    // A name needs a unit besides its type characters: "#" and "##" are not channels.
    for (qsizetype i = at + 1; i < end; ++i) {
        if (!types.contains(QChar(s[i])))
            return end - at;
    }
    return 0;
}

} // namespace

void findLinksInto(QStringView text, QStringView channelTypes, std::vector<LinkSpan>& links)
{
    links.clear();
    const ChannelTypeSet types(channelTypes);
    const char16_t* s = text.utf16();
    const qsizetype size = text.size();
    // Only a unit that starts a word can start a link, so the letters inside words, most of a
    // line, cost one table look each.
    char16_t before = u' ';
    bool afterWord = false;
    qsizetype i = 0;
    while (i < size) {
        const char16_t c = s[i];
        qsizetype length = 0;
        LinkKind kind = LinkKind::Url;
        if (!afterWord) {
            if (startsUrlScheme(c) && before != u'.' && before != u'/') {
                length = urlAt(s, size, i);
            } else if (types.contains(c) && !endsChannel(c) && opensChannel(before)) {
                length = channelAt(s, size, i, channelTypes);
                kind = LinkKind::Channel;
            }
        }
        if (length > 0) {
            links.push_back(LinkSpan{i, length, kind});
            i += length;
            before = s[i - 1];
        } else {
            before = c;
            ++i;
        }
        afterWord = isWordUnit(before);
    }
}

std::vector<LinkSpan> findLinks(QStringView text, QStringView channelTypes)
{
    std::vector<LinkSpan> links;
    findLinksInto(text, channelTypes, links);
    return links;
}

} // namespace tavlo
