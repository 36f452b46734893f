// The README's command list is what /help gives: the same commands, in the same order, each
// written as its usage begins.

#include "input/command_interpreter.h"
#include "presentation/line_formats.h"
#include "presentation/test_context.h"

#include "support/qstring_printer.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

/// The `/command ...` items of the README's command list, in order.
QStringList readmeCommands()
{
    QFile file(QStringLiteral(TAVLO_README));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no README at " << TAVLO_README;
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    const QString opening = QStringLiteral("The commands, in any letter case");
    const QString closing = QStringLiteral("Any other command goes to the server");
    // The list follows the remark in brackets on /help itself.
    const qsizetype opened = text.indexOf(opening);
    const qsizetype from = opened < 0 ? -1 : text.indexOf(QStringLiteral("):"), opened);
    const qsizetype to = from < 0 ? -1 : text.indexOf(closing, from);
    if (from < 0 || to < 0) {
        ADD_FAILURE() << "the README's command list is gone";
        return {};
    }
    // Line breaks inside an item read as blanks, as Markdown shows them.
    QString list = text.mid(from, to - from);
    list.replace(u'\n', u' ');
    static const QRegularExpression item(QStringLiteral("`(/[^`]+)`"));
    QStringList items;
    for (const QRegularExpressionMatch& m : item.globalMatch(list)) {
        items << m.captured(1);
    }
    return items;
}

/// What /help with `argument` shows in the current tab, each line's format taken off.
QStringList help(test::TestContext& context, const QString& argument)
{
    context.host.traced.clear();
    interpretLine(context, QStringLiteral("/help ") + argument);
    // An event line is its text between the format's opening and closing.
    const QString format = eventLine(QStringLiteral("TEXT"));
    const QString opening = format.section(QStringLiteral("TEXT"), 0, 0);
    const QString closing = format.section(QStringLiteral("TEXT"), 1, 1);
    QStringList shown;
    for (const QString& record : context.host.traced) {
        const QString markup = record.mid(record.indexOf(u'\t') + 1);
        EXPECT_TRUE(markup.startsWith(opening) && markup.endsWith(closing)) << markup.toStdString();
        shown << markup.mid(opening.size(), markup.size() - opening.size() - closing.size());
    }
    return shown;
}

TEST(ReadmeCommands, TheListIsWhatHelpGives)
{
    const QStringList items = readmeCommands();
    ASSERT_FALSE(items.isEmpty());

    test::TestContext context;
    const QStringList all = help(context, QString());
    ASSERT_EQ(all.size(), 1);
    QStringList names;
    for (const QString& item : items) {
        names << item.section(u' ', 0, 0);
    }
    EXPECT_EQ(all[0], QStringLiteral("* Commands: ") + names.join(u' '))
        << "the README lists other commands, or in another order, than /help";

    // Each item is how its command is used, as "/help name" begins it.
    for (const QString& item : items) {
        SCOPED_TRACE(item.toStdString());
        const QStringList usage = help(context, item.section(u' ', 0, 0).mid(1));
        ASSERT_EQ(usage.size(), 1);
        EXPECT_TRUE(usage[0].startsWith(QStringLiteral("* Usage: ") + item + QStringLiteral(": ")))
            << usage[0].toStdString();
    }
}

} // namespace
} // namespace tavlo
