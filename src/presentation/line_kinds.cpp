#include "presentation/line_kinds.h"

#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"

#include <array>

namespace tavlo {

namespace {

/// Outside text as it goes into a markup line: escaped, then IRC codes as tags.
QString markupText(const QString& text)
{
    return convertIrcCodes(escapeMarkup(text));
}

using MarkupFormat = QString (*)(const LineFields&, const QString& ownNick, const LocalClock&);
using LogFormat = QString (*)(const LineFields&, const LocalClock&);

struct LineKindRow {
    LineKind kind;
    MarkupFormat markup;
    LogFormat log; ///< null: never logged
};

constexpr LineKindRow Rows[] = {
    {LineKind::Message,
     [](const LineFields& f, const QString& ownNick, const LocalClock& clock) {
         return messageLine(f.nick, markupText(f.text), ownNick, clock);
     },
     [](const LineFields& f, const LocalClock& clock) {
         return logMessageLine(f.nick, f.text, clock);
     }},
    {LineKind::Action,
     [](const LineFields& f, const QString&, const LocalClock& clock) {
         return actionLine(f.nick, markupText(f.text), clock);
     },
     [](const LineFields& f, const LocalClock& clock) {
         return logMessageLine(f.nick, f.text, clock);
     }},
    {LineKind::Notice,
     [](const LineFields& f, const QString&, const LocalClock& clock) {
         return noticeLine(f.nick, stripIrcCodes(f.text), false, clock);
     },
     [](const LineFields& f, const LocalClock& clock) {
         return logNoticeLine(f.nick, stripIrcCodes(f.text), false, clock);
     }},
    {LineKind::OwnNotice,
     [](const LineFields& f, const QString&, const LocalClock& clock) {
         return noticeLine(f.nick, f.text, true, clock);
     },
     [](const LineFields& f, const LocalClock& clock) {
         return logNoticeLine(f.nick, f.text, true, clock);
     }},
    {LineKind::Topic,
     [](const LineFields& f, const QString&, const LocalClock& clock) {
         return topicLine(stripIrcCodes(f.text), clock);
     },
     [](const LineFields& f, const LocalClock& clock) {
         return logTimedLine(stripIrcCodes(f.text), clock);
     }},
    {LineKind::Status,
     [](const LineFields& f, const QString&, const LocalClock&) { return statusLine(f.text); },
     [](const LineFields& f, const LocalClock&) { return logPlainLine(f.text); }},
    {LineKind::Event,
     [](const LineFields& f, const QString&, const LocalClock&) { return eventLine(f.text); },
     [](const LineFields& f, const LocalClock&) { return logPlainLine(f.text); }},
    {LineKind::OtherTarget,
     [](const LineFields& f, const QString&, const LocalClock&) {
         return otherTargetLine(f.nick, markupText(f.text));
     },
     nullptr},
    {LineKind::TabNotice,
     [](const LineFields& f, const QString&, const LocalClock&) { return statusLine(f.text); },
     nullptr},
    {LineKind::Verbatim,
     [](const LineFields& f, const QString&, const LocalClock&) { return f.text; }, nullptr},
};

static_assert(std::size(Rows) == LineKindCount, "one row per line kind");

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
    return Rows[static_cast<std::size_t>(kind)];
}

} // namespace

QString lineMarkup(LineKind kind, const LineFields& fields, const QString& ownNick,
                   const LocalClock& clock)
{
    return rowOf(kind).markup(fields, ownNick, clock);
}

bool isLogged(LineKind kind)
{
    return rowOf(kind).log != nullptr;
}

QString lineLogText(LineKind kind, const LineFields& fields, const LocalClock& clock)
{
    const LogFormat log = rowOf(kind).log;
    return log != nullptr ? log(fields, clock) : QString();
}

} // namespace tavlo
