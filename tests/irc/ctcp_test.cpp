// CTCP framing: which texts are actions and VERSION messages, and what lies inside them.

#include "irc/ctcp.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Each text is tested as a string and as UTF-8 bytes, and both forms of isAction() must agree.
TEST(Ctcp, ActionsAndWhatTheyCarry)
{
    struct Case {
        const char* name;
        QString text;
        bool action;
        QString body; // when an action
    };
    // The marker is "\1ACTION " with its blank. The body is what follows, less its last unit,
    // whether or not that is the delimiter: "waves" without one reads as "wave". A single unit
    // after the marker is kept. The colour literals are split because "\x03" directly before "4"
    // would read as one longer hex escape.
    const Case cases[] = {
        {"a framed action", QStringLiteral("\1ACTION waves\1"), true, QStringLiteral("waves")},
        {"no closing delimiter: the last unit goes all the same", QStringLiteral("\1ACTION waves"),
         true, QStringLiteral("wave")},
        {"nothing after the marker", QStringLiteral("\1ACTION "), true, QString()},
        {"one unit after the marker stays", QStringLiteral("\1ACTION x"), true,
         QStringLiteral("x")},
        {"only the delimiter after the marker stays", QStringLiteral("\1ACTION \1"), true,
         QStringLiteral("\1")},
        {"colour codes inside",
         QStringLiteral("\1ACTION \x03"
                        "4red\1"),
         true,
         QStringLiteral("\x03"
                        "4red")},
        {"lower case is no action", QStringLiteral("\1action waves\1"), false, {}},
        {"no blank after ACTION", QStringLiteral("\1ACTIONwaves\1"), false, {}},
        {"no opening delimiter", QStringLiteral("ACTION waves"), false, {}},
        {"plain text", QStringLiteral("hello"), false, {}},
        {"empty", QString(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ctcp::isAction(c.text), c.action);
        EXPECT_EQ(ctcp::isAction(QByteArrayView(c.text.toUtf8())), c.action);
        // Texts that are no action have no expected body, so none is asked for.
        if (c.action) {
            EXPECT_EQ(ctcp::actionBody(c.text), c.body);
        }
    }
}

// Framing adds the delimiter that reading takes off. "x" is the short case: framed, two units
// follow the marker, the last one goes and "x" remains.
TEST(Ctcp, AFramedActionReadsBackAsItsText)
{
    for (const QString& text : {QStringLiteral("waves"), QStringLiteral("x"),
                                QString::fromUtf8("grüßt \xe4\xbd\xa0\xe5\xa5\xbd")}) {
        SCOPED_TRACE(text.toStdString());
        const QString framed = ctcp::frameAction(text);
        EXPECT_EQ(framed, QStringLiteral("\1ACTION ") + text + QChar(1));
        EXPECT_TRUE(ctcp::isAction(framed));
        EXPECT_EQ(ctcp::actionBody(framed), text);
    }
}

// isVersion() looks at the marker "\1VERSION" alone. A reply needs at least two more units, and
// the first and last of them are dropped: " x\1" gives "x", " \1" and "XY" give an empty reply,
// and "\1" or "X" gives none.
TEST(Ctcp, VersionRequestsAndReplies)
{
    struct Case {
        const char* name;
        QString text;
        bool version;
        std::optional<QString> reply;
    };
    const Case cases[] = {
        {"a request", QStringLiteral("\1VERSION\1"), true, std::nullopt},
        {"the marker alone", QStringLiteral("\1VERSION"), true, std::nullopt},
        {"a reply", QStringLiteral("\1VERSION client 1.0\1"), true, QStringLiteral("client 1.0")},
        {"a reply without text", QStringLiteral("\1VERSION \1"), true, QString()},
        {"a reply of one unit", QStringLiteral("\1VERSION x\1"), true, QStringLiteral("x")},
        {"one unit after the marker is no reply", QStringLiteral("\1VERSIONX"), true, std::nullopt},
        {"two units after the marker are an empty reply", QStringLiteral("\1VERSIONXY"), true,
         QString()},
        {"lower case is not VERSION", QStringLiteral("\1version\1"), false, std::nullopt},
        {"no delimiter", QStringLiteral("VERSION"), false, std::nullopt},
        {"empty", QString(), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ctcp::isVersion(c.text), c.version);
        // The optional separates a request, which has no reply, from a reply that is empty.
        EXPECT_EQ(ctcp::versionReply(c.text), c.reply);
    }
    EXPECT_EQ(ctcp::frameVersionReply(u"Tavlo 1.0"), QStringLiteral("\1VERSION Tavlo 1.0\1"));
    // Framing and reading must undo each other, the blank after the marker included.
    EXPECT_EQ(ctcp::versionReply(ctcp::frameVersionReply(u"Tavlo 1.0")),
              QStringLiteral("Tavlo 1.0"));
}

} // namespace
} // namespace tavlo
