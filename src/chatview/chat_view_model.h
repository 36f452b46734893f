#pragma once

// Everything a chat view decides without a window: its lines and their heights, the scroll
// position and bar, what an added line does to the view, which lines a paint lays out, and
// the word under a tap. The widget only turns the outcomes into repaints, scroll-bar updates
// and messages to the main window. UI thread only.

#include "chatview/find_model.h"
#include "chatview/line_layout.h"
#include "chatview/line_store.h"
#include "chatview/nick_colours.h"
#include "chatview/scroll_arithmetic.h"
#include "chatview/text_selection.h"
#include "chatview/word_regions.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavlo {

/// The switches and drag state shared by every view of the program (the application object
/// owns them; only the visible view can be touched, so one drag state serves all).
struct ChatViewShared {
    bool autoScroll = true;   ///< "Enable Auto Scroll"
    bool clickToCopy = false; ///< "Click to Copy"
    DragFling drag;
};

/// What a scroll did. The view is repainted at once after every scroll.
struct ScrollOutcome {
    bool reachedEnd = false;        ///< tell the main window the view reached its end (1349)
    std::optional<int> barPosition; ///< set the bar's position, unless empty (kept bar)
};

/// What adding a line did.
struct AddOutcome {
    bool nearEnd = false;       ///< the result of the add: the tab list uses it
    bool trimmed = false;       ///< the store was trimmed first
    bool scrolledToEnd = false; ///< auto-scroll moved to the end; `scroll` says the rest
    bool repositioned = false;  ///< the trim moved the position into the text; `scroll` too
    ScrollOutcome scroll;       ///< when scrolledToEnd or repositioned
    int page = ScrollBarRange;  ///< the bar's new page; repaint in every case
};

/// The window-free state of one chat view.
class ChatViewModel {
public:
    /// Row height before the first layout pass.
    static constexpr int InitialLineHeight = 16;

    /// Stores the new client size and re-measures every line for it; returns the bar's page.
    /// The scroll position is kept (the next scroll clamps it).
    int resize(int clientWidth, int clientHeight, TextMeasurer& measurer);
    /// Re-measures every line after the base font changed; returns the bar's page.
    int remeasure(TextMeasurer& measurer);

    /// Adds a markup line at the end (or the front), trimming first unless a drag is in
    /// progress, and scrolls to the end when auto-scroll applies. Near the end is judged
    /// before the line goes in (after the trim).
    AddOutcome addLine(QString markup, TextMeasurer& measurer, ChatViewShared& shared,
                       bool atFront = false);

    /// Removes every line and returns to the top (the bar is left as it was).
    void clear();

    /// Moves to `position` after the clamp; sets the bar unless `keepBar`.
    ScrollOutcome scrollTo(qint64 position, bool keepBar);
    /// Runs one scrolling command (`thumb` for the thumb commands).
    ScrollOutcome scroll(ScrollCommand command, int thumb = 0);

    /// The stylus moved to `y`: the fling timer stops; scrolls when the drag had a point.
    std::optional<ScrollOutcome> dragMove(DragFling& drag, int y);
    /// A fling timer tick: the scroll it made, or nothing when the timer is to stop.
    std::optional<ScrollOutcome> flingTick(DragFling& drag);

    /// Lays out the visible lines in drawing mode: lines above the view are skipped by their
    /// stored heights, and the pass stops below the bottom. Records word regions while
    /// recording.
    void paint(TextMeasurer& measurer, LinePainter& painter);

    /// Empties the word regions and records the next paint.
    void beginRecording();
    /// Stops recording.
    void endRecording() { m_recording = false; }
    /// The word drawn at (x, y) by the recorded paint; empty when none.
    QString wordAt(int x, int y) const { return tavlo::wordAt(m_regions, x, y); }
    /// Hit test in one go: records a paint through `screen` and returns the word at (x, y).
    QString hitTest(int x, int y, TextMeasurer& measurer, LinePainter& screen);

    /// How positionAt() reads a point.
    enum class Hit : std::uint8_t {
        Between,   ///< the nearest place between two characters, anywhere in the view
        Character, ///< the character under the point; none off the words
    };
    /// The text position at (x, y) in the laid-out visible lines (measured again for the
    /// point's row); none when no line is visible, or for Character off every word.
    std::optional<TextPosition> positionAt(int x, int y, TextMeasurer& measurer, Hit hit);

    TextSelection& selection() { return m_selection; }
    const TextSelection& selection() const { return m_selection; }
    /// The plain text of the selection, lines joined with LF.
    QString selectedText() const { return tavlo::selectedText(m_selection, m_lines); }
    /// The plain text of line `line`.
    QString plainLine(qsizetype line) const;
    /// The link of the stored line at `at`, if one covers it.
    std::optional<LinkSpan> linkAt(TextPosition at) const;

    FindModel& find() { return m_find; }
    const FindModel& find() const { return m_find; }
    /// Searches every stored line for `needle` (case-insensitive) and shows the last match.
    void search(const QString& needle);
    /// Scrolls so that the current find match's line is in sight, unless it is already.
    std::optional<ScrollOutcome> revealCurrentMatch();

    /// Puts the marker line after the last line held: lines added from now on lie below it
    /// (the view is left, and the marker shows where the user left off when it is back).
    void placeMarker() { m_marker = m_lines.size(); }
    /// Index of the first line below the marker; -1 when there is none. A marker with no
    /// line below it, or above the first line, is not drawn.
    qsizetype marker() const { return m_marker; }
    /// The nick colours a paint draws speakers in, by palette slot; null: the markup's own.
    void setNickPalette(const std::array<Colour, NickPaletteSize>* palette)
    {
        m_nickPalette = palette;
    }

    /// True when fewer than three rows lie below the visible area.
    bool nearEnd() const;
    /// The bar's page for the current text and size.
    int page() const { return scrollBarPage(m_lines.totalHeight(), m_clientHeight); }
    /// Geometry for the scrolling commands.
    ScrollGeometry geometry() const;

    const LineStore& lines() const { return m_lines; }
    qint64 totalHeight() const { return m_lines.totalHeight(); }
    qint64 scrollPosition() const { return m_scrollPosition; }
    int lineHeight() const { return m_lineHeight; }
    int clientWidth() const { return m_clientWidth; }
    int clientHeight() const { return m_clientHeight; }
    bool recording() const { return m_recording; }
    const std::vector<WordRegion>& regions() const { return m_regions; }

private:
    LineStore m_lines;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    qint64 m_scrollPosition = 0;
    int m_lineHeight = InitialLineHeight;
    std::vector<WordRegion> m_regions;
    bool m_recording = false;
    TextSelection m_selection;
    FindModel m_find;
    qsizetype m_marker = -1;
    const std::array<Colour, NickPaletteSize>* m_nickPalette = nullptr;
};

/// The nick a message or action line starts with ("nick (12:00): text"): the length of the
/// first word when the time stamp in brackets follows it, else 0.
qsizetype messageNickLength(QStringView plain);

} // namespace tavlo
