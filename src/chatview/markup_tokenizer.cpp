#include "chatview/markup_tokenizer.h"

#include <bit>

namespace tavlo {
namespace {

constexpr std::array<TagEntry, TagCount> Tags = {{
    {u"img", 3, TagCode::Image, true, true},
    {u"bgfont", 6, TagCode::Background, true, false},
    {u"u", 1, TagCode::Underline, false, false},
    {u"sup", 3, TagCode::Superscript, false, false},
    {u"sub", 3, TagCode::Subscript, false, false},
    {u"strong", 6, TagCode::Bold, false, false},
    {u"p", 1, TagCode::Paragraph, false, true},
    {u"i", 1, TagCode::Italic, false, false},
    {u"font", 4, TagCode::TextColour, true, false},
    {u"em", 2, TagCode::Italic, false, false},
    {u"br", 2, TagCode::LineBreak, false, true},
    {u"b", 1, TagCode::Bold, false, false},
    {u"s", 1, TagCode::StrikeThrough, false, false},
    {u"tt", 2, TagCode::Monospace, false, false},
    {u"rev", 3, TagCode::Reverse, false, false},
}};
static_assert(Tags.size() <= 16, "RowsByFirstLetter holds one bit per row");

// Names are ASCII, so folding ASCII letters is the whole case-insensitive comparison.
constexpr char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// For each first letter, the table rows whose name starts with it, as bits in table order;
// a name run is compared only with those.
constexpr std::array<std::uint16_t, 26> RowsByFirstLetter = [] {
    std::array<std::uint16_t, 26> rows{};
    for (size_t i = 0; i < Tags.size(); ++i) {
        rows[Tags[i].name[0] - u'a'] |= std::uint16_t(1u << i);
    }
    return rows;
}();

const TagEntry* matchTag(QStringView nameRun)
{
    if (nameRun.isEmpty()) {
        return nullptr;
    }
    const char16_t first = foldAscii(nameRun[0].unicode());
    if (first < u'a' || first > u'z') {
        return nullptr;
    }
    for (unsigned rows = RowsByFirstLetter[first - u'a']; rows != 0; rows &= rows - 1) {
        const TagEntry& entry = Tags[size_t(std::countr_zero(rows))];
        if (entry.nameLength > nameRun.size()) {
            continue;
        }
        qsizetype i = 1;
        while (i < entry.nameLength && foldAscii(nameRun[i].unicode()) == entry.name[i]) {
            ++i;
        }
        if (i == entry.nameLength) {
            return &entry;
        }
    }
    return nullptr;
}

// One table lookup per ASCII unit tells whether it ends a word, a tag name or an attribute
// run; the tokenizer spends most of its time in these scans.
enum CharClass : std::uint8_t { Space = 1, Open = 2, Close = 4 };

constexpr std::array<std::uint8_t, 128> AsciiClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char16_t c = 0; c < 128; ++c) {
        classes[c] = (c == u' ' || (c >= u'\t' && c <= u'\r')) ? Space : 0;
    }
    classes[u'<'] = Open;
    classes[u'>'] = Close;
    return classes;
}();

// True when `c` is white space or has one of the `classes` bits.
inline bool stops(char16_t c, std::uint8_t classes)
{
    if (c < 128) {
        return (AsciiClasses[c] & (classes | Space)) != 0;
    }
    return isMarkupSpace(c);
}

inline qsizetype skipSpace(const char16_t* s, qsizetype size, qsizetype i)
{
    while (i < size && isMarkupSpace(s[i])) {
        ++i;
    }
    return i;
}

} // namespace

const std::array<TagEntry, TagCount>& tagTable()
{
    static constexpr std::array<TagEntry, TagCount> table = Tags;
    return table;
}

Token nextToken(QStringView line, qsizetype position, bool& spaceBefore)
{
    const qsizetype size = line.size();
    const char16_t* s = line.utf16();
    qsizetype i = position < 0 ? 0 : position;
    for (;;) {
        Token token;
        if (i >= size) {
            token.start = token.next = size;
            return token;
        }
        const bool spaceAtCall = spaceBefore;
        if (isMarkupSpace(s[i])) {
            spaceBefore = true;
            i = skipSpace(s, size, i);
            if (i >= size) {
                token.start = token.next = size;
                return token;
            }
        }
        token.start = i;
        if (s[i] != u'<') {
            qsizetype end = i + 1;
            while (end < size && !stops(s[end], Open)) {
                ++end;
            }
            token.kind = TokenKind::Word;
            token.length = end - i;
            token.next = end;
            return token;
        }

        const bool closing = i + 1 < size && s[i + 1] == u'/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && !stops(s[nameEnd], Open | Close)) {
            ++nameEnd;
        }
        const TagEntry* entry = matchTag(line.mid(nameStart, nameEnd - nameStart));
        qsizetype end = nameEnd;
        bool isTag = false;
        if (entry != nullptr) {
            if (entry->takesAttributes && !closing) {
                while (end < size && s[end] != u'<' && s[end] != u'>') {
                    ++end;
                }
                isTag = true;
            } else {
                isTag = end < size && s[end] == u'>';
            }
        }
        if (end < size && s[end] == u'>') {
            ++end;
        }

        if (!isTag) {
            if (closing) {
                // An unknown closing tag is neither shown nor does it change anything.
                i = end;
                continue;
            }
            token.kind = TokenKind::Word;
            token.length = end - i;
            token.next = end;
            return token;
        }

        token.kind = closing ? TokenKind::CloseTag : TokenKind::OpenTag;
        token.tag = entry->code;
        token.length = end - i;
        token.next = end;
        if (entry->cancelsSpace) {
            spaceBefore = false;
        }
        if (entry->cancelsSpace || spaceAtCall) {
            token.next = skipSpace(s, size, end);
        }
        return token;
    }
}

bool hasEntity(QStringView word)
{
    const qsizetype size = word.size();
    for (qsizetype i = 0; i + 3 < size; ++i) {
        if (word[i] == u'&' && (word[i + 1] == u'g' || word[i + 1] == u'l') &&
            word[i + 2] == u't' && word[i + 3] == u';') {
            return true;
        }
    }
    return false;
}

QString decodeWord(QStringView word)
{
    QString decoded;
    decodeWordInto(word, decoded);
    return decoded;
}

void decodeWordInto(QStringView word, QString& decoded)
{
    // "&gt;" and "&lt;" cannot overlap or produce one another, so one left-to-right pass
    // gives the same text as replacing all of one and then all of the other. Decoding only
    // shrinks, so the word's length is room enough.
    const qsizetype size = word.size();
    const char16_t* in = word.utf16();
    decoded.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(decoded.data());
    qsizetype length = 0;
    qsizetype i = 0;
    while (i < size) {
        if (in[i] == u'&' && i + 3 < size && in[i + 2] == u't' && in[i + 3] == u';' &&
            (in[i + 1] == u'g' || in[i + 1] == u'l')) {
            out[length++] = in[i + 1] == u'g' ? u'>' : u'<';
            i += 4;
            continue;
        }
        out[length++] = in[i++];
    }
    decoded.truncate(length);
}

} // namespace tavlo
