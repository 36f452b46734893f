/*
 * Maps the name typed after the command character to the function that runs it and to its usage
 * text, all from one constant table. A line's name is cut out by commandName and looked up by
 * findCommand, whose row supplies the function to call. The same rows feed /help and the usage
 * message that commands show for a bad argument, so a new row appears in both without further
 * code. The order of the rows is checked while compiling and matters to the /help list, not to the
 * lookup, which goes through the rows one by one.
 */
#include "input/command_table.h"

#include "catalogue/catalogue.h"
#include "presentation/printer.h"

#include <QStringList>

#include <iterator>
#include <string_view>

namespace tavlo::commands {

namespace {

// Sorted by name, so /help lists them in order. A new command is one row here.
constexpr CommandRow CommandRows[] = {
    {u"away", u"/away [text]: marks you away, or back without a text", &away},
    {u"back", u"/back: marks you back", &back},
    {u"ban", u"/ban nick: bans nick from the current channel", &ban},
    {u"clear", u"/clear: empties the current tab", &clear},
    {u"close", u"/close: closes the current tab", &close},
    {u"ctcp", u"/ctcp nick WHAT: sends nick a CTCP request", &ctcpCommand},
    {u"cycle", u"/cycle [#channel]: leaves the channel and joins it again", &cycle},
    {u"deop", u"/deop nick: takes the operator status", &deop},
    {u"devoice", u"/devoice nick: takes the voice", &devoice},
    {u"help", u"/help [command]: lists the commands, or how one is used", &help},
    {u"ignore",
     u"/ignore [nick|mask [MSGS|NOTICES|CTCPS|INVITES|ALL]]: drops their lines (bare: lists "
     u"whom)",
     &ignore},
    {u"invite", u"/invite nick [#channel]: invites nick to the channel", &invite},
    {u"j", u"/j channel: joins the channel", &joinShort},
    {u"join", u"/join #channel: joins the channel", &joinLong},
    {u"kick", u"/kick nick [reason]: kicks nick from the current channel", &kick},
    {u"me", u"/me text: says what you do", &me},
    {u"mode", u"/mode [target] modes [arguments]: sets modes", &mode},
    {u"msg", u"/msg nick text: sends nick a private message", &msg},
    {u"names", u"/names [#channel]: lists who is in the channel", &names},
    {u"nick", u"/nick name: changes your nick", &nick},
    {u"notice", u"/notice target text: sends a notice", &notice},
    {u"op", u"/op nick: gives the operator status", &op},
    {u"part", u"/part [#channel] [reason]: leaves the channel (bare: the current one)", &part},
    {u"ping", u"/ping nick: measures the round trip to nick", &ping},
    {u"query", u"/query nick [text]: opens a private conversation", &query},
    {u"quit", u"/quit [message]: says goodbye and ends Tavlo", &quit},
    {u"quote", u"/quote line: sends the line to the server as typed", &quote},
    {u"raw", u"/raw line: sends the line to the server as typed", &quote},
    {u"topic", u"/topic [text]: sets the topic, or asks for it", &topic},
    {u"unban", u"/unban mask: lifts a ban", &unban},
    {u"unignore", u"/unignore nick|mask: hears them again", &unignore},
    {u"ver", u"/ver nick: asks which client nick uses", &version},
    {u"version", u"/version nick: asks which client nick uses", &version},
    {u"voice", u"/voice nick: gives the voice", &voice},
    {u"who", u"/who [mask]: lists who matches the mask (bare: the current channel)", &who},
    {u"whois", u"/whois nick: asks who nick is", &whois},
};

// Demands that each name be strictly less than the next, so a repeated name fails as well as a
// misplaced one: "op" before "notice" stops the build, and so does "op" twice. The comparison is
// by code unit and sees letter case, while findCommand does not. "Op" and "op" would both pass
// here, yet only the first could be found, so names stay in lower case.
constexpr bool commandRowsAreSorted()
{
    for (std::size_t i = 1; i < std::size(CommandRows); ++i) {
        if (!(std::u16string_view(CommandRows[i - 1].name) <
              std::u16string_view(CommandRows[i].name))) {
            return false;
        }
    }
    return true;
}
static_assert(commandRowsAreSorted(), "the command names are sorted and each comes once");

void showHelpLine(const Line& l, const QString& text)
{
    l.context.printer().print(LineKind::Event, l.current, {.text = text});
}

} // namespace

// The span views a constant array, so it and the row pointers from findCommand stay valid for the
// whole run.
std::span<const CommandRow> commandRows()
{
    return CommandRows;
}

// Expects the command character at position 0 and skips it unchecked. For "/join #qt" the blank is
// at 5, so 4 characters from position 1 give "join". Without a blank the length -1 takes
// everything to the end, and "/ x" gives an empty name.
QString commandName(const QString& text)
{
    const qsizetype blank = text.indexOf(u' ');
    return text.mid(1, blank < 0 ? -1 : blank - 1);
}

const CommandRow* findCommand(const QString& name)
{
    for (const CommandRow& row : CommandRows) {
        if (name.compare(QStringView(row.name), Qt::CaseInsensitive) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// Returns Keep whether or not the name has a row, so a command can return this result directly
// when its argument is unusable. A name without a row prints nothing, so the name passed must
// match the table.
InputOutcome usage(const Line& l, const QString& name)
{
    if (const CommandRow* row = findCommand(name)) {
        showHelpLine(l, catalogue::format(Msg::HelpUsage, {QString::fromUtf16(row->usage)}));
    }
    return InputOutcome::Keep;
}

// Accepts the name with or without its slash, so "/help /op" and "/help op" are the same. The
// whole trimmed argument is the name: "/help op bob" looks for "op bob" and reports that there is
// no such command.
InputOutcome help(const Line& l, const QString& argument)
{
    QString name = argument.trimmed();
    if (name.startsWith(u'/')) {
        name.remove(0, 1);
    }
    if (name.isEmpty()) {
        QStringList all;
        for (const CommandRow& row : CommandRows) {
            all.push_back(QStringLiteral("/") + QString::fromUtf16(row.name));
        }
        showHelpLine(l, catalogue::format(Msg::HelpCommandList, {all.join(u' ')}));
        return InputOutcome::Clear;
    }
    if (findCommand(name) == nullptr) {
        showHelpLine(l, catalogue::format(Msg::HelpNoSuchCommand, {name}));
        return InputOutcome::Clear;
    }
    // The Keep from usage() is dropped on purpose: here the usage text is the answer asked for,
    // not a refusal, so the box is emptied.
    usage(l, name);
    return InputOutcome::Clear;
}

} // namespace tavlo::commands
