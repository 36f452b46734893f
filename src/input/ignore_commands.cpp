// "/ignore" and "/unignore": the list of whom the user does not hear from, kept in the
// settings.

#include "catalogue/catalogue.h"
#include "input/command_functions.h"
#include "irc/ignore_list.h"
#include "irc/irc_session.h"
#include "presentation/printer.h"
#include "settings/settings.h"

namespace tavlo::commands {

namespace {

// Prints to the tab the command was typed in, not to "System".
void say(const Line& l, LineKind kind, const QString& text)
{
    l.context.printer().print(kind, l.current, {.text = text});
}

void listIgnores(const Line& l)
{
    const std::vector<IgnoreEntry>& entries = l.context.ignores().entries();
    if (entries.empty()) {
        say(l, LineKind::Event, catalogue::text(Msg::NobodyIgnored));
        return;
    }
    for (const IgnoreEntry& entry : entries) {
        say(l, LineKind::Event,
            catalogue::format(Msg::IgnoreEntry, {entry.mask, ignoreLevelsText(entry.levels)}));
    }
}

/// The list changed: the settings hold it from now on.
void keepIgnores(const Line& l)
{
    // Replaces the whole stored list with the current one, so it has to run after the change to
    // the list and before the save is requested. Both commands call it only once add() or remove()
    // has succeeded; a refused command leaves the settings as they were.
    l.settings().Ignore = l.context.ignores().toTexts();
    l.context.control().saveSettingsSoon();
}

} // namespace

InputOutcome ignore(const Line& l, const QString& argument)
{
    // "bob MSGS" gives "bob" and "MSGS"; a bare "bob" leaves the level words empty, and
    // parseIgnoreLevels settles what that means.
    const auto [who, levelWords] = firstWord(argument.trimmed());
    if (who.isEmpty()) {
        listIgnores(l);
        return InputOutcome::Clear;
    }
    const QString mask = fullIgnoreMask(who);
    const std::optional<std::uint8_t> levels = parseIgnoreLevels(levelWords);
    // Both parts are checked before the list is touched, and `levels` must hold a value before it
    // is dereferenced below.
    if (mask.isEmpty() || !levels) {
        return usage(l, QStringLiteral("ignore"));
    }
    if (!l.context.ignores().add(mask, *levels)) {
        say(l, LineKind::Status, catalogue::format(Msg::IgnoreListFull, {int(MaxIgnoreEntries)}));
        return InputOutcome::Keep;
    }
    keepIgnores(l);
    // The entry as it stands now, its earlier levels included.
    for (const IgnoreEntry& entry : l.context.ignores().entries()) {
        if (entry.mask == mask) {
            say(l, LineKind::Event,
                catalogue::format(Msg::NowIgnoring, {mask, ignoreLevelsText(entry.levels)}));
        }
    }
    return InputOutcome::Clear;
}

InputOutcome unignore(const Line& l, const QString& argument)
{
    // Only the first word counts: levels typed after the mask are not read, and the entry is
    // removed as a whole.
    const QString mask = fullIgnoreMask(firstWord(argument.trimmed()).first);
    if (mask.isEmpty()) {
        return usage(l, QStringLiteral("unignore"));
    }
    // The session's case mapping goes along because servers differ in which nick characters count
    // as the same letter.
    if (!l.context.ignores().remove(mask, l.session().caseMapping())) {
        say(l, LineKind::Event, catalogue::format(Msg::NotIgnored, {mask}));
        return InputOutcome::Keep;
    }
    keepIgnores(l);
    say(l, LineKind::Event, catalogue::format(Msg::NoLongerIgnoring, {mask}));
    return InputOutcome::Clear;
}

} // namespace tavlo::commands
