#pragma once

// One server line as data: its tags, its source, its command and its parameters, cut in
// place in the receive buffer.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace tavlo {

/// Longest tag part of a line: the "@" and the tags, up to the space before the message.
inline constexpr std::size_t MaxTagBytes = 8191;
/// Longest message part (after the tags), its CR included, before the LF that ends it.
inline constexpr std::size_t MaxMessageBytes = 1022;
/// The most parameters a line has; a longer list keeps the rest of the line in the last.
inline constexpr std::size_t MaxParams = 15;

/// One message tag. A client-only tag keeps its "+" in the key; the value is unescaped
/// (empty for a tag without "=" or with an empty value).
struct MessageTag {
    std::string_view key;
    std::string_view value;
};

/// One parsed server line. Every pointer and view points into the line being handled (or is
/// null / empty) and is valid only while that line is handled.
struct IrcMessage {
    std::span<const MessageTag> tags; ///< in line order; a repeated key appears twice
    /// The tag part after the "@" when every tag in it has an "=" (see parseTags), else
    /// empty: the keys and values lie in it in order, each followed by at least one byte
    /// that is none of theirs, so it converts in one piece.
    std::string_view tagText;
    const char* nick = nullptr; ///< source up to "!", or the whole source
    const char* user = nullptr; ///< between "!" and "@"
    const char* host = nullptr; ///< after "@"
    /// PRIVMSG / NOTICE only: the first parameter (the channel or nick addressed).
    const char* target = nullptr;
    std::string_view command;
    std::array<std::string_view, MaxParams> params{}; ///< the first `paramCount` are set
    std::size_t paramCount = 0;
    bool trailing = false; ///< the last parameter came after " :"
    /// The line the parser cut this from: its first byte and the NUL that ends it (null when
    /// the message was not read from one line). The fields that point into the line lie
    /// between them; a row's work may point `target` elsewhere.
    const char* lineBegin = nullptr;
    const char* lineEnd = nullptr;

    /// The parameters present, in order.
    std::span<const std::string_view> parameters() const { return {params.data(), paramCount}; }
};

/// Reads the tag part of a line ("@" included, up to its end) into `out` (cleared first),
/// unescaping each value in place: \: is ";", \s a space, \\ a backslash, \r CR, \n LF, a
/// backslash before any other character is dropped, and so is a lone one at the end. Keys
/// without a name are skipped. With `everyValued`, says whether every tag kept had an "=".
void parseTags(char* begin, char* end, std::vector<MessageTag>& out, bool* everyValued = nullptr);

/// Splits parameter text (everything after the command and its space, up to the first NUL)
/// into `message.params` and sets `trailing`: middles end at spaces (a run of them is one
/// separator), a parameter that starts with ":" takes the rest of the line. Nothing in the
/// text is changed. Null text gives no parameters.
void splitParams(const char* text, IrcMessage& message);

/// Whether a received line (without its LF; a CR before it included) keeps within the limits:
/// at most MaxTagBytes of tags and, after the space that ends them, MaxMessageBytes of message.
bool lineWithinLimits(const char* line, std::size_t length);

} // namespace tavlo
