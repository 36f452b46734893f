// The registration's negotiation as the window shows it: the caps line after the welcome,
// the sts upgrade line, and an extended-join line that names its channel first.

#include "presentation/handler_rig.h"
#include "presentation/line_formats.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using T = IrcEventType;

QString inSystem(const QString& markup)
{
    return QStringLiteral("System\t") + markup;
}

TEST(LoginHandlers, NegotiationLinesInSystem)
{
    struct Case {
        const char* name;
        T type;
        QString text;
        QStringList params;
        QStringList lines;
    };
    const Case cases[] = {
        {"the caps in use",
         T::CapsInUse,
         QStringLiteral("multi-prefix cap-notify"),
         {},
         {inSystem(eventLine(QStringLiteral("* Capabilities in use: multi-prefix cap-notify")))}},
        {"an sts upgrade",
         T::StsUpgrade,
         QString(),
         {QStringLiteral("irc.example.org"), QStringLiteral("6697")},
         {inSystem(eventLine(QStringLiteral(
             "* irc.example.org asks for a secure connection: connecting with TLS to port "
             "6697.")))}},
        {"an sts upgrade without its port shows nothing",
         T::StsUpgrade,
         QString(),
         {QStringLiteral("irc.example.org")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HandlerRig rig;
        IrcEvent event;
        event.type = c.type;
        event.text = c.text;
        event.params = c.params;
        dispatchEvent(rig.context, &event);
        EXPECT_EQ(rig.takeLines(), c.lines);
    }
}

TEST(LoginHandlers, ExtendedJoinOpensAndNamesTheChannelAlone)
{
    test::HandlerRig rig;
    rig.openTabs({"#x"}, "#x");
    rig.deliver(T::Join, "bob", nullptr, "#x bobacct :Bob Real");
    EXPECT_EQ(rig.takeLines(), QStringList{QStringLiteral("#x\t") +
                                           eventLine(QStringLiteral("* bob has joined #x"))});
    rig.deliver(T::Join, "tom", nullptr, "#new * :Tom");
    EXPECT_EQ(rig.tabNames(), (QStringList{QStringLiteral("System"), QStringLiteral("#x"),
                                           QStringLiteral("#new")}));
}

} // namespace
} // namespace tavlo
