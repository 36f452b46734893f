#include "chatview/chat_view_model.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tavlo {
namespace {

/// Ranges of one line's plain text to mark, in that text's units.
struct LineMark {
    qsizetype from = 0;
    qsizetype to = 0;
    MarkKind kind = MarkKind::Selected;
};

/// Passes each placed word on with the parts of its line's marks that fall on it (and on the
/// space before it). Used only for lines that have marks.
class MarkingPainter final : public LinePainter {
public:
    MarkingPainter(LinePainter& inner, const std::vector<LineMark>& marks)
        : m_inner(inner), m_marks(marks)
    {
    }
    void drawMarker(const PixelBox& box) override { m_inner.drawMarker(box); }
    void drawWord(const PlacedWord& word) override
    {
        m_onWord.clear();
        const qsizetype start = word.plainStart;
        const qsizetype end = start + word.text.size();
        for (const LineMark& mark : m_marks) {
            // The space before the word counts as the unit before its start.
            const qsizetype spaceStart = word.drawSpace ? start - 1 : start;
            const qsizetype from = std::max(mark.from, spaceStart);
            const qsizetype to = std::min(mark.to, end);
            if (from < to) {
                m_onWord.push_back(TextMark{int(from - start), int(to - start), mark.kind});
            }
        }
        if (m_onWord.empty()) {
            m_inner.drawWord(word);
            return;
        }
        PlacedWord marked = word;
        marked.marks = m_onWord.data();
        marked.markCount = int(m_onWord.size());
        m_inner.drawWord(marked);
    }

private:
    LinePainter& m_inner;
    const std::vector<LineMark>& m_marks;
    std::vector<TextMark> m_onWord;
};

/// Draws the words of a line's speaker in the speaker's colour; the rest as it comes.
class NickPainter final : public LinePainter {
public:
    NickPainter(LinePainter& inner, qsizetype start, qsizetype end, Colour colour)
        : m_inner(inner), m_start(start), m_end(end), m_colour(colour)
    {
    }
    void drawWord(const PlacedWord& word) override
    {
        // A nick on a background of its own (a highlighted line) keeps the line's text colour:
        // the palette is picked for the view's background and can vanish on a bright one.
        if (word.plainStart < m_start || word.plainStart >= m_end ||
            word.backgroundColour != DefaultBackgroundColour) {
            m_inner.drawWord(word);
            return;
        }
        PlacedWord coloured = word;
        coloured.textColour = m_colour;
        m_inner.drawWord(coloured);
    }
    void drawMarker(const PixelBox& box) override { m_inner.drawMarker(box); }

private:
    LinePainter& m_inner;
    qsizetype m_start;
    qsizetype m_end;
    Colour m_colour;
};

/// One word of a layout pass, kept for finding a text position.
struct PlacedRecord {
    qsizetype line = 0;
    qsizetype plainStart = 0;
    QString text;
    StyleFlags style = 0;
    PixelBox rowBox;
    int width = 0;
};

class PlaceRecorder final : public LinePainter {
public:
    explicit PlaceRecorder(std::vector<PlacedRecord>& records) : m_records(records) {}
    qsizetype line = 0;
    void drawWord(const PlacedWord& word) override
    {
        m_records.push_back(PlacedRecord{line, word.plainStart, word.text.toString(), word.style,
                                         word.rowBox, word.width});
    }

private:
    std::vector<PlacedRecord>& m_records;
};

/// The offset in `record`'s text at x: the nearest boundary, or the character under x.
qsizetype offsetInWord(const PlacedRecord& record, int x, TextMeasurer& measurer, bool character)
{
    const QStringView text = record.text;
    int before = 0;
    for (qsizetype k = 1; k <= text.size(); ++k) {
        const int after = measurer.textWidth(text.first(k), record.style);
        const int edge = character ? after : (before + after) / 2;
        if (x < record.rowBox.left + edge) {
            return k - 1;
        }
        before = after;
    }
    return text.size();
}

} // namespace

qsizetype messageNickLength(QStringView plain)
{
    const qsizetype blank = plain.indexOf(u' ');
    if (blank <= 0 || !plain.sliced(blank).startsWith(u" (")) {
        return 0;
    }
    const qsizetype close = plain.indexOf(u"):", blank);
    // The time stamp is short; a bracket further on is part of the text, not a stamp.
    return close > blank && close - blank <= 24 ? blank : 0;
}

int ChatViewModel::resize(int clientWidth, int clientHeight, TextMeasurer& measurer)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    return remeasure(measurer);
}

int ChatViewModel::remeasure(TextMeasurer& measurer)
{
    m_lineHeight = m_lines.remeasure(measurer, layoutAreaFor(m_clientWidth).width, m_lineHeight);
    return page();
}

AddOutcome ChatViewModel::addLine(QString markup, TextMeasurer& measurer, ChatViewShared& shared,
                                  bool atFront)
{
    AddOutcome outcome;
    const int areaWidth = layoutAreaFor(m_clientWidth).width;
    const bool dragging = shared.drag.dragging();
    if (!dragging) {
        outcome.trimmed = m_lines.trim(measurer, areaWidth, m_lineHeight);
        if (outcome.trimmed) {
            // The positions counted lines that are gone; a search runs again below.
            m_selection.clear();
        }
    }
    // Judged before the line goes in: one long wrapped line arriving while the user reads
    // the end leaves more than three rows below the view, yet the user was at the end.
    outcome.nearEnd = nearEnd();
    if (outcome.trimmed && m_marker >= 0) {
        // The kept lines moved up, under the trim's notice; a marker in the trimmed part
        // has nothing left above it.
        m_marker -= LineStore::TrimCount - 1;
        if (m_marker < 1) {
            m_marker = -1;
        }
    }
    if (atFront && m_marker >= 0) {
        ++m_marker;
    }
    m_lineHeight = m_lines.add(std::move(markup), measurer, areaWidth, atFront).rowHeight;
    // An open search follows the text as it arrives.
    if (!m_find.needle().isEmpty()) {
        if (outcome.trimmed || atFront) {
            search(QString(m_find.needle()));
        } else {
            m_find.addLine(m_lines.size() - 1, m_lines.lastPlainText());
        }
    }
    outcome.page = page();
    if (shared.autoScroll && !dragging && outcome.nearEnd) {
        outcome.scrolledToEnd = true;
        outcome.scroll = scroll(ScrollCommand::ToEnd);
    } else if (outcome.trimmed) {
        // The trim took the lines the position pointed into; left as it was, the view
        // would show nothing but white until the user scrolled.
        outcome.repositioned = true;
        outcome.scroll = scrollTo(m_scrollPosition, false);
    }
    return outcome;
}

void ChatViewModel::clear()
{
    m_selection.clear();
    m_find.clear();
    m_lines.clear();
    m_scrollPosition = 0;
    m_marker = -1;
}

ScrollOutcome ChatViewModel::scrollTo(qint64 position, bool keepBar)
{
    const ScrollClamp clamp = clampScroll(position, m_lines.totalHeight(), m_clientHeight);
    m_scrollPosition = clamp.position;
    ScrollOutcome outcome;
    outcome.reachedEnd = clamp.reachedEnd;
    if (!keepBar) {
        outcome.barPosition =
            scrollBarPosition(m_scrollPosition, m_lines.totalHeight(), m_clientHeight, page());
    }
    return outcome;
}

ScrollOutcome ChatViewModel::scroll(ScrollCommand command, int thumb)
{
    const ScrollTarget target = scrollTarget(command, geometry(), thumb);
    ScrollOutcome outcome = scrollTo(target.position, target.keepBar);
    if (target.barPosition) {
        outcome.barPosition = target.barPosition;
    }
    return outcome;
}

std::optional<ScrollOutcome> ChatViewModel::dragMove(DragFling& drag, int y)
{
    const std::optional<int> step = drag.move(y);
    if (!step) {
        return std::nullopt;
    }
    return scrollTo(m_scrollPosition + *step, false);
}

std::optional<ScrollOutcome> ChatViewModel::flingTick(DragFling& drag)
{
    const std::optional<int> step = drag.tick();
    if (!step) {
        return std::nullopt;
    }
    return scrollTo(m_scrollPosition + *step, false);
}

void ChatViewModel::paint(TextMeasurer& measurer, LinePainter& painter)
{
    RegionRecorder recorder(m_regions, &painter);
    LinePainter& target = m_recording ? static_cast<LinePainter&>(recorder) : painter;
    const LayoutArea area = layoutAreaFor(m_clientWidth);
    qint64 origin = m_scrollPosition;
    std::vector<LineMark> marks;
    QString plain;
    const bool selecting = !m_selection.isEmpty();
    const bool finding = !m_find.matches().empty();
    for (qsizetype index = 0; index < m_lines.size(); ++index) {
        const StoredLine& line = m_lines.at(index);
        if (origin + line.height >= 0) {
            // Most lines have no marks and go straight to the painter.
            marks.clear();
            for (const LinkSpan& link : line.links) {
                marks.push_back(LineMark{link.start, link.start + link.length, MarkKind::Link});
            }
            if (finding) {
                const auto [first, last] = m_find.matchesIn(index);
                for (qsizetype m = first; m < last; ++m) {
                    const FindMatch& match = m_find.matches()[size_t(m)];
                    marks.push_back(
                        LineMark{match.start, match.start + match.length,
                                 m == m_find.current() ? MarkKind::CurrentMatch : MarkKind::Match});
                }
            }
            if (selecting && index >= m_selection.begin().line && index <= m_selection.end().line) {
                plainTextInto(line.text, plain);
                if (const std::optional<TextRange> part =
                        m_selection.rangeIn(index, plain.size())) {
                    marks.push_back(LineMark{part->from, part->to, MarkKind::Selected});
                }
            }
            // A line drawn here overlaps the view, so its origin lies within one line height
            // of the top and fits an int.
            std::optional<NickPainter> nick;
            LinePainter* drawn = &target;
            if (m_nickPalette != nullptr && line.nickLength > 0) {
                nick.emplace(target, line.nickStart, line.nickStart + line.nickLength,
                             (*m_nickPalette)[line.nickSlot % NickPaletteSize]);
                drawn = &*nick;
            }
            if (marks.empty()) {
                m_lineHeight = drawLine(line.text, measurer, area, int(origin), *drawn).rowHeight;
            } else {
                MarkingPainter marking(*drawn, marks);
                m_lineHeight = drawLine(line.text, measurer, area, int(origin), marking).rowHeight;
            }
            // Over the line's own cells, so a highlighted line does not hide it.
            if (index == m_marker && index > 0) {
                const int top = area.top + int(origin);
                target.drawMarker(PixelBox{area.left, top, area.left + area.width, top + 1});
            }
        }
        origin += line.height;
        if (origin > m_clientHeight) {
            break;
        }
    }
}

void ChatViewModel::beginRecording()
{
    m_regions.clear();
    m_recording = true;
}

QString ChatViewModel::hitTest(int x, int y, TextMeasurer& measurer, LinePainter& screen)
{
    beginRecording();
    paint(measurer, screen);
    endRecording();
    return wordAt(x, y);
}

std::optional<TextPosition> ChatViewModel::positionAt(int x, int y, TextMeasurer& measurer, Hit hit)
{
    std::vector<PlacedRecord> records;
    PlaceRecorder recorder(records);
    const LayoutArea area = layoutAreaFor(m_clientWidth);
    qint64 origin = m_scrollPosition;
    for (qsizetype index = 0; index < m_lines.size(); ++index) {
        const StoredLine& line = m_lines.at(index);
        if (origin + line.height >= 0) {
            recorder.line = index;
            drawLine(line.text, measurer, area, int(origin), recorder);
        }
        origin += line.height;
        if (origin > m_clientHeight) {
            break;
        }
    }
    if (records.empty()) {
        return std::nullopt;
    }
    const bool character = hit == Hit::Character;
    // The row under the point, or for Between the nearest row above or below it.
    const PlacedRecord* rowStart = nullptr;
    for (const PlacedRecord& record : records) {
        if (record.rowBox.top <= y && y < record.rowBox.bottom) {
            rowStart = &record;
            break;
        }
    }
    if (rowStart == nullptr) {
        if (character) {
            return std::nullopt;
        }
        if (y < records.front().rowBox.top) {
            return TextPosition{records.front().line, 0};
        }
        // Below the last word, or in a gap between rows: the end of the row above.
        const PlacedRecord* above = &records.front();
        for (const PlacedRecord& record : records) {
            if (record.rowBox.top <= y) {
                above = &record;
            }
        }
        return TextPosition{above->line, above->plainStart + above->text.size()};
    }
    const PlacedRecord* last = rowStart;
    for (const PlacedRecord* r = rowStart; r != records.data() + records.size(); ++r) {
        if (r->rowBox.top != rowStart->rowBox.top || r->line != rowStart->line) {
            break;
        }
        last = r;
        if (x < r->rowBox.left) {
            if (character) {
                return std::nullopt; // on a space or before the row's first word
            }
            return TextPosition{r->line, r == rowStart ? r->plainStart
                                                       : std::max<qsizetype>(0, r->plainStart - 1)};
        }
        if (x < r->rowBox.left + r->width) {
            return TextPosition{r->line, r->plainStart + offsetInWord(*r, x, measurer, character)};
        }
    }
    if (character) {
        return std::nullopt;
    }
    return TextPosition{last->line, last->plainStart + last->text.size()};
}

QString ChatViewModel::plainLine(qsizetype line) const
{
    if (line < 0 || line >= m_lines.size()) {
        return {};
    }
    return plainTextOf(m_lines.at(line).text);
}

std::optional<LinkSpan> ChatViewModel::linkAt(TextPosition at) const
{
    if (at.line < 0 || at.line >= m_lines.size()) {
        return std::nullopt;
    }
    for (const LinkSpan& link : m_lines.at(at.line).links) {
        if (link.start <= at.offset && at.offset < link.start + link.length) {
            return link;
        }
    }
    return std::nullopt;
}

void ChatViewModel::search(const QString& needle)
{
    m_find.search(
        m_lines.size(),
        [this](qsizetype line, QString& out) { plainTextInto(m_lines.at(line).text, out); },
        needle);
}

std::optional<ScrollOutcome> ChatViewModel::revealCurrentMatch()
{
    const FindMatch* match = m_find.currentMatch();
    if (match == nullptr || match->line >= m_lines.size()) {
        return std::nullopt;
    }
    qint64 top = 0;
    for (qsizetype index = 0; index < match->line; ++index) {
        top += m_lines.at(index).height;
    }
    const qint64 bottom = top + m_lines.at(match->line).height;
    // Already in sight: the text stays where the user has it.
    if (top + m_scrollPosition >= 0 && bottom + m_scrollPosition <= m_clientHeight) {
        return std::nullopt;
    }
    // The match's line a third of the way down the view.
    return scrollTo(-(top - m_clientHeight / 3), false);
}

bool ChatViewModel::nearEnd() const
{
    return isNearEnd(m_lines.totalHeight(), m_clientHeight, m_lineHeight, m_scrollPosition);
}

ScrollGeometry ChatViewModel::geometry() const
{
    return ScrollGeometry{m_scrollPosition, m_lines.totalHeight(), m_clientHeight, m_lineHeight,
                          page()};
}

} // namespace tavlo
