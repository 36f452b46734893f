#pragma once

// The chat markup tokenizer: words, opening and closing tags, and the pending-space flag that
// decides where a row may break. It never allocates and never fails; whatever is not a tag is
// a word, and an unknown closing tag is skipped. Both the measuring and the drawing pass run
// the same tokenizer over the same line, so they always see the same token sequence.

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

/// What a tag does; None for a token that is not a tag.
enum class TagCode : std::uint8_t {
    Image,
    Background,
    Underline,
    Superscript,
    Subscript,
    Bold,
    Paragraph,
    Italic,
    TextColour,
    LineBreak,
    StrikeThrough,
    Monospace,
    Reverse,
    None,
};

/// The kind of one token.
enum class TokenKind : std::uint8_t {
    End,      ///< the line has ended; no further tokens
    Word,     ///< text to show (also an opening candidate that is not a tag)
    OpenTag,  ///< an opening tag; `tag` says which
    CloseTag, ///< a closing tag; `tag` says which
};

/// One row of the tag table.
struct TagEntry {
    const char16_t* name; ///< tried as a prefix of the tag's name run, case-insensitively
    qsizetype nameLength; ///< units in `name`
    TagCode code;         ///< what the tag does
    bool takesAttributes; ///< an opening tag runs on to the next "<" or ">"
    bool cancelsSpace;    ///< clears the pending space and swallows the white space after it
};

/// Rows in the tag table.
inline constexpr std::size_t TagCount = 15;

/// The tags in the order their names are tried; the first hit wins ("bgfont" before "b",
/// "br" before "b", "sup", "sub" and "strong" before "s").
const std::array<TagEntry, TagCount>& tagTable();

/// One token of a line. `start` and `length` cover the token's own characters (for a tag:
/// from "<" to its ">" if present); `next` is where the following token starts, which lies
/// past white space that the tag swallowed.
struct Token {
    TokenKind kind = TokenKind::End;
    TagCode tag = TagCode::None; ///< for OpenTag and CloseTag; an Image tag is shown as a word
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype next = 0;
};

/// True for the characters that separate words: tab, LF, VT, FF, CR, space and the other
/// Unicode white space, except the no-break spaces (U+00A0, U+2007, U+202F), which the C
/// library does not class as space either and which users type to keep words together.
inline bool isMarkupSpace(char16_t c)
{
    if (c < 0x80) {
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    }
    return QChar::isSpace(c) && c != 0x00a0 && c != 0x2007 && c != 0x202f;
}

/// Reads the token at `position` of `line` (processed by length; it need not be terminated).
/// `spaceBefore` is the pending-space flag: set by white space in front of the token, kept
/// across tags, cleared by the tags that cancel it. The caller clears it after placing a word.
Token nextToken(QStringView line, qsizetype position, bool& spaceBefore);

/// Walks the tokens of one line with its pending-space flag; the flag is the caller's to clear
/// once a word has been placed.
class MarkupTokenizer {
public:
    /// Starts at the first unit of `line`, with no pending space.
    explicit MarkupTokenizer(QStringView line) : m_line(line) {}

    /// The next token; TokenKind::End once the line is used up (and on every later call).
    Token next()
    {
        const Token token = nextToken(m_line, m_position, m_spaceBefore);
        m_position = token.next;
        return token;
    }

    /// The pending-space flag that belongs to the next word.
    bool spaceBefore() const { return m_spaceBefore; }
    /// Clears the pending space once a word has been placed.
    void clearSpaceBefore() { m_spaceBefore = false; }
    /// The line being read.
    QStringView line() const { return m_line; }
    /// The characters of `token`.
    QStringView text(const Token& token) const { return m_line.mid(token.start, token.length); }
    /// What a word or an image tag shows: an image tag is shown as a word together with the
    /// white space it swallowed, so the next word keeps its distance.
    QStringView shownText(const Token& token) const
    {
        return token.tag == TagCode::Image ? m_line.mid(token.start, token.next - token.start)
                                           : text(token);
    }

private:
    QStringView m_line;
    qsizetype m_position = 0;
    bool m_spaceBefore = false;
};

/// True when `word` holds an entity that decodeWord() would replace.
bool hasEntity(QStringView word);

/// `word` with every "&gt;" replaced by ">" and every "&lt;" by "<", exact and case-sensitive,
/// left to right; replaced text is not examined again. No other entity exists.
QString decodeWord(QStringView word);

/// decodeWord() into `decoded`, reusing its buffer (the layout decodes every word of a line).
void decodeWordInto(QStringView word, QString& decoded);

} // namespace tavlo
