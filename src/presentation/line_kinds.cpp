/*
 * Turns a line's kind into its markup, its log text and its weight in the tab's activity, all read
 * from one constant table. A row holds two formatters and two plain values, and the public
 * functions pick the row by using the kind as an index. Nothing is searched and no state is kept,
 * so results depend on the arguments, among them the clock passed in. Checks at compile time tie
 * the order of the rows to the enumerators.
 */
#include "presentation/line_kinds.h"

#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"

#include <array>

namespace tavlo {

namespace {

/// Outside text as it goes into a markup line: escaped, then IRC codes as tags.
QString markupText(const QString& text)
{
    // Escaping must come first: the other way round, the tags made from the IRC codes would be
    // escaped too and show as text.
    return convertIrcCodes(escapeMarkup(text));
}

using MarkupFormat = QString (*)(const LineFields&, const LineOptions&, const LocalClock&);
using LogFormat = QString (*)(const LineFields&, const LocalClock&, QStringView stampFormat);

using A = TabActivity;

// The formatters are plain function pointers, so lambdas without captures fit and the table can be
// a compile-time constant. Whatever a formatter needs has to come through its parameters.
struct LineKindRow {
    LineKind kind;
    MarkupFormat markup;
    LogFormat log;        ///< null: never logged
    TabActivity activity; ///< what an unseen line adds to its tab
    bool maySayUserName;  ///< a line that names the user is a highlight
};

/// A line that names the user, other than by its first word, on the highlight background.
QString namingUser(QString line, const LineOptions& o)
{
    // A line whose markup already opens with the background tag is returned as it is, so the
    // highlight is not wrapped around it twice.
    if (!o.namesUser || line.startsWith(u"<bgfont")) {
        return line;
    }
    return highlightedLine(line);
}

constexpr LineKindRow Rows[] = {
    {LineKind::Message,
     [](const LineFields& f, const LineOptions& o, const LocalClock& clock) {
         return namingUser(messageLine(f.nick, markupText(f.text), o.ownNick, clock, o.stampFormat),
                           o);
     },
     [](const LineFields& f, const LocalClock& clock, QStringView stamp) {
         // The log formatter gets the raw field, not the markup text, so no tags made for the tab
         // reach the log.
         return logMessageLine(f.nick, f.text, clock, stamp);
     },
     A::Message, true},
    {LineKind::Action,
     [](const LineFields& f, const LineOptions& o, const LocalClock& clock) {
         return namingUser(actionLine(f.nick, markupText(f.text), clock, o.stampFormat), o);
     },
     [](const LineFields& f, const LocalClock& clock, QStringView stamp) {
         return logMessageLine(f.nick, f.text, clock, stamp);
     },
     A::Message, true},
    {LineKind::Notice,
     [](const LineFields& f, const LineOptions& o, const LocalClock& clock) {
         // The codes are removed here rather than turned into tags, and the log formatter below is
         // given the same stripped text. The false marks a received notice, where OwnNotice passes
         // true.
         return noticeLine(f.nick, stripIrcCodes(f.text), false, clock, o.stampFormat);
     },
     [](const LineFields& f, const LocalClock& clock, QStringView stamp) {
         return logNoticeLine(f.nick, stripIrcCodes(f.text), false, clock, stamp);
     },
     A::Message, false},
    {LineKind::OwnNotice,
     [](const LineFields& f, const LineOptions& o, const LocalClock& clock) {
         return noticeLine(f.nick, f.text, true, clock, o.stampFormat);
     },
     [](const LineFields& f, const LocalClock& clock, QStringView stamp) {
         return logNoticeLine(f.nick, f.text, true, clock, stamp);
     },
     A::Events, false},
    {LineKind::Topic,
     [](const LineFields& f, const LineOptions& o, const LocalClock& clock) {
         return topicLine(stripIrcCodes(f.text), clock, o.stampFormat);
     },
     [](const LineFields& f, const LocalClock& clock, QStringView stamp) {
         return logTimedLine(stripIrcCodes(f.text), clock, stamp);
     },
     A::Events, false},
    {LineKind::Status,
     [](const LineFields& f, const LineOptions&, const LocalClock&) { return statusLine(f.text); },
     [](const LineFields& f, const LocalClock&, QStringView) { return logPlainLine(f.text); },
     A::Events, false},
    {LineKind::Info,
     [](const LineFields& f, const LineOptions&, const LocalClock&) { return plainLine(f.text); },
     [](const LineFields& f, const LocalClock&, QStringView) { return logPlainLine(f.text); },
     A::Events, false},
    {LineKind::Event,
     [](const LineFields& f, const LineOptions&, const LocalClock&) { return eventLine(f.text); },
     [](const LineFields& f, const LocalClock&, QStringView) { return logPlainLine(f.text); },
     A::Events, false},
    {LineKind::OtherTarget,
     [](const LineFields& f, const LineOptions&, const LocalClock&) {
         return otherTargetLine(f.nick, markupText(f.text));
     },
     nullptr, A::Message, false},
    {LineKind::TabNotice,
     [](const LineFields& f, const LineOptions&, const LocalClock&) { return statusLine(f.text); },
     nullptr, A::Events, false},
    {LineKind::Verbatim,
     [](const LineFields& f, const LineOptions&, const LocalClock&) { return f.text; }, nullptr,
     A::Events, false},
};

// An enumerator added without a row, or a row without an enumerator, stops the build here.
static_assert(std::size(Rows) == LineKindCount, "one row per line kind");

// Row i must describe the kind whose value is i: Topic is enumerator 4, so its row has to be at
// index 4. Two rows swapped would keep the count right and still give both kinds the wrong format.
// A null log is accepted, because it has a meaning; a null markup is not, because lineMarkup()
// calls it without a check.
constexpr bool rowsInKindOrder()
{
    for (std::size_t i = 0; i < std::size(Rows); ++i) {
        if (static_cast<std::size_t>(Rows[i].kind) != i || Rows[i].markup == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInKindOrder(), "rows in the order of the kinds, each with its markup");

const LineKindRow& rowOf(LineKind kind)
{
    // The index is not checked at run time, so `kind` has to be a real enumerator, not a number
    // cast from outside.
    return Rows[static_cast<std::size_t>(kind)];
}

} // namespace

QString lineMarkup(LineKind kind, const LineFields& fields, const LineOptions& options,
                   const LocalClock& clock)
{
    return rowOf(kind).markup(fields, options, clock);
}

bool maySayUserName(LineKind kind)
{
    return rowOf(kind).maySayUserName;
}

TabActivity lineActivity(LineKind kind, bool namesUser)
{
    const LineKindRow& row = rowOf(kind);
    // Both conditions are needed: with `namesUser` set, a Message becomes a Highlight, while a
    // Notice stays at the Message level of its row.
    return row.maySayUserName && namesUser ? TabActivity::Highlight : row.activity;
}

bool isLogged(LineKind kind)
{
    return rowOf(kind).log != nullptr;
}

QString lineLogText(LineKind kind, const LineFields& fields, const LocalClock& clock,
                    QStringView stampFormat)
{
    const LogFormat log = rowOf(kind).log;
    // The null test keeps a kind without a log format callable: TabNotice, for one, gives an empty
    // string.
    return log != nullptr ? log(fields, clock, stampFormat) : QString();
}

} // namespace tavlo
