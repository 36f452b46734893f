/*
 * Works out which characters of each line a selection covers, joins them into the copied text, and
 * finds the word around an offset. selectedText() walks the lines between the selection's ends,
 * takes each one's plain text and asks rangeIn() for the covered part. Offsets count units of that
 * plain text, not of the stored text with its markup.
 */
#include "chatview/text_selection.h"

#include <algorithm>

namespace tavlo {

std::optional<TextRange> TextSelection::rangeIn(qsizetype line, qsizetype length) const
{
    if (isEmpty()) {
        return std::nullopt;
    }
    const TextPosition first = begin();
    const TextPosition last = end();
    if (line < first.line || line > last.line) {
        return std::nullopt;
    }
    // Stored offsets may exceed this line's length: offset 12 in a line of 5 units becomes 5, and
    // the range then counts as empty.
    const qsizetype from = line == first.line ? std::clamp<qsizetype>(first.offset, 0, length) : 0;
    const qsizetype to = line == last.line ? std::clamp<qsizetype>(last.offset, 0, length) : length;
    if (from >= to) {
        return std::nullopt;
    }
    return TextRange{from, to};
}

QString selectedText(const TextSelection& selection, const LineStore& lines)
{
    if (selection.isEmpty() || lines.empty()) {
        return {};
    }
    const qsizetype first = std::clamp<qsizetype>(selection.begin().line, 0, lines.size() - 1);
    const qsizetype last = std::clamp<qsizetype>(selection.end().line, 0, lines.size() - 1);
    QString out;
    QString plain;
    for (qsizetype line = first; line <= last; ++line) {
        plainTextInto(lines.at(line).text, plain);
        // Added before the range test, so a line without a selected part still leaves its line
        // break.
        if (line > first) {
            out += u'\n';
        }
        if (const std::optional<TextRange> part = selection.rangeIn(line, plain.size())) {
            out += QStringView(plain).sliced(part->from, part->to - part->from);
        }
    }
    return out;
}

TextRange wordAt(QStringView text, qsizetype offset)
{
    const auto blank = [](QChar c) { return c == u' '; };
    if (offset < 0 || offset >= text.size() || blank(text[offset])) {
        return TextRange{offset, offset};
    }
    qsizetype from = offset;
    while (from > 0 && !blank(text[from - 1])) {
        --from;
    }
    qsizetype to = offset;
    while (to < text.size() && !blank(text[to])) {
        ++to;
    }
    return TextRange{from, to};
}

} // namespace tavlo
