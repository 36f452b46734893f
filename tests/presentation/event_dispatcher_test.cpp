// The dispatcher's table, and the handlers whose lines go to "System" as
// they stand, driven with events on a real tab list.

#include "catalogue/catalogue.h"
#include "irc/event_conversion.h"
#include "presentation/event_dispatcher.h"
#include "presentation/line_formats.h"
#include "presentation/test_context.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::TestContext;
using T = IrcEventType;

// The Windows code page number for UTF-8, used for the session as well as for the text the tests
// convert themselves.
constexpr std::uint32_t Utf8 = 65001;

TEST(EventDispatcherTable, HandledAndIgnoredTypes)
{
    // A type that gains a handler belongs in this list; the Ping test below relies on a type that
    // is not in it.
    const T handled[] = {T::ConnectionLost, T::ServerError,  T::Connected,
                         T::StatusText,     T::IdentRequest, T::IdentReply,
                         T::Join,           T::ChannelQuit,  T::PrivateMessage,
                         T::Notice,         T::Part,         T::Mode,
                         T::Kick,           T::NickChange,   T::Topic,
                         T::TopicReply,     T::NamesEnd,     T::CertificateRefused,
                         T::TlsFailed,      T::SendingUtf8,  T::CapsInUse,
                         T::StsUpgrade,     T::CapsChanged};
    for (const T type : handled) {
        SCOPED_TRACE(eventTypeName(type));
        EXPECT_NE(handlerFor(type), nullptr);
    }
    // The first five codes have no handler. The others lie outside the table, below zero or past
    // its end, so handlerFor must check the range before it indexes.
    for (const int code : {10, 11, 19, 25, 33, MaxEventTypeCode + 1, -1, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(handlerFor(static_cast<T>(code)), nullptr);
    }
    // One entry for each code from 0 to MaxEventTypeCode, unused ones included, so that a code can
    // serve as the index.
    EXPECT_EQ(eventHandlerTable().size(), static_cast<std::size_t>(MaxEventTypeCode + 1));
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override { context.session().setCodePage(Utf8); }
    TestContext context;
};

// A null event must be accepted and must leave no line behind.
TEST_F(DispatchTest, NullEventDoesNothing)
{
    dispatchEvent(context, nullptr);
    EXPECT_TRUE(context.takeSystemLines().isEmpty());
}

TEST_F(DispatchTest, SystemLinesOfEachHandler)
{
    struct Case {
        const char* name;
        T type;
        // True for an event made from a server line, which goes through fillLineEvent; false for
        // one that carries only its own texts.
        bool withMessage;
        // May be null: the event then gets no raw text, or fillLineEvent is handed the null
        // pointer, as in "empty server error".
        const char* raw;
        QString text;
        // Empty when the event must show nothing.
        QStringList expected;
    };
    // The expected format differs by type: a server error is a statusLine with " * " before the
    // text, while status and ident texts are a plainLine.
    const Case cases[] = {
        {"unclaimed server text, converted by the handler",
         T::StatusText,
         false,
         "caf\xc3\xa9 <x>",
         {},
         {plainLine(QStringLiteral("café <x>"))}},
        {"the worker's own text wins over raw",
         T::StatusText,
         false,
         "raw",
         QStringLiteral("* Connecting to h ..."),
         {plainLine(QStringLiteral("* Connecting to h ..."))}},
        {"status text without anything", T::StatusText, false, nullptr, {}, {}},
        {"server error as received",
         T::ServerError,
         true,
         ":Closing Link",
         {},
         {statusLine(QStringLiteral(" * :Closing Link"))}},
        {"empty server error", T::ServerError, true, nullptr, {}, {}},
        {"ident request",
         T::IdentRequest,
         false,
         "6193, 23",
         {},
         {plainLine(QStringLiteral("* Ident request: 6193, 23"))}},
        {"ident reply",
         T::IdentReply,
         false,
         "6193, 23 : USERID : UNIX : tom",
         {},
         {plainLine(QStringLiteral("* Ident reply: 6193, 23 : USERID : UNIX : tom"))}},
        {"ident request without text",
         T::IdentRequest,
         false,
         nullptr,
         {},
         {plainLine(QStringLiteral("* Ident request: "))}},
        {"ping shows nothing", T::Ping, true, "irc.test", {}, {}},
        {"pong shows nothing", T::Pong, true, "irc.test", {}, {}},
        {"whois end shows nothing", T::WhoisEnd, true, "tom bob :End", {}, {}},
        {"unused code 19", static_cast<T>(19), true, "x", {}, {}},
        {"unused code 33", static_cast<T>(33), true, "x", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the producers make them: a line event filled from its line, another with its
        // own text.
        IrcMessage message;
        message.nick = "irc.test";
        IrcEvent event;
        event.type = c.type;
        // Rows with withMessage leave the text empty, so nothing set here competes with what
        // fillLineEvent puts in.
        event.text = c.text;
        if (c.withMessage) {
            fillLineEvent(event, message, c.raw, EventTextDecoder(Utf8, 1252));
        } else if (c.raw) {
            // The bytes become text here, before the handler sees them: "caf\xc3\xa9" is decoded
            // as UTF-8 to "café".
            event.rawText = eventText(c.raw, Utf8, 1252);
        }
        dispatchEvent(context, &event);
        // All rows share one context, so each must take its lines away or they would turn up in
        // the next comparison.
        EXPECT_EQ(context.takeSystemLines(), c.expected);
    }
}

TEST_F(DispatchTest, ATlsRefusalSaysWhyAndARefusedCertificateIsNotRetried)
{
    struct Case {
        const char* name;
        T type;
        QString subject;
        QString line;
        // Whether the Reconnect timer must be running after the loss that follows the refusal.
        bool retried;
    };
    const Case cases[] = {
        {"refused certificate", T::CertificateRefused, QStringLiteral("/CN=irc.test"),
         QStringLiteral("* The server's certificate was refused: certificate has expired "
                        "(/CN=irc.test). Not retrying; Connect tries again."),
         false},
        {"refused before any certificate came", T::CertificateRefused, QString(),
         QStringLiteral("* The server's certificate was refused: certificate has expired. Not "
                        "retrying; Connect tries again."),
         false},
        {"a plain-text answer", T::TlsFailed, QString(),
         QStringLiteral("* The secure connection failed: certificate has expired."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each row, since a running timer or a remembered refusal would change
        // the next result.
        TestContext fresh;
        fresh.connection().connecting = true;
        IrcEvent why;
        why.type = c.type;
        why.text = QStringLiteral("certificate has expired");
        // The certificate's subject is the only parameter. When it is empty, the expected line has
        // no parentheses at all.
        why.params = {c.subject};
        // The reason has to come before the loss: the handler of ConnectionLost starts the timer
        // or not depending on what was reported before it.
        dispatchEvent(fresh, &why);
        IrcEvent lost;
        lost.type = T::ConnectionLost;
        dispatchEvent(fresh, &lost);
        const QStringList lines = fresh.takeSystemLines();
        // One line for the reason and one for the loss; only the wording of the first is checked.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], statusLine(c.line));
        EXPECT_EQ(fresh.timerRunning(TimerId::Reconnect), c.retried);
        // The next loss, without a refusal, is retried again.
        fresh.connection().lossCounted = false;
        dispatchEvent(fresh, &lost);
        EXPECT_TRUE(fresh.timerRunning(TimerId::Reconnect));
    }
}

// Neither text nor rawText is set, so the handler builds the line from the host; the port in
// params does not appear in it. Without these fields the same type shows nothing, as in "status
// text without anything".
TEST_F(DispatchTest, TheWorkersAnnouncementIsWordedHere)
{
    IrcEvent event;
    event.type = T::StatusText;
    event.host = QStringLiteral("irc.example.org");
    event.params = {event.host, QStringLiteral("6697")};
    dispatchEvent(context, &event);
    EXPECT_EQ(context.takeSystemLines(),
              QStringList{plainLine(QStringLiteral("* Connecting to irc.example.org ..."))});
}

TEST_F(DispatchTest, TheHandlerGetsTheFieldsAsTheProducerMadeThem)
{
    IrcEvent event;
    event.type = T::Ping; // ignored: only the fields show
    event.nick = QStringLiteral("böb");
    // The literal is split because a hex escape takes in all hex digits that follow: "\xb6b" would
    // be read as one escape, not as the byte B6 and the letter b.
    event.nickBytes = "b\xc3\xb6"
                      "b";
    event.params = {QStringLiteral("hi")};
    dispatchEvent(context, &event);
    EXPECT_EQ(event.nick, QStringLiteral("böb"));
    EXPECT_EQ(event.nickBytes, QByteArray("b\xc3\xb6"
                                          "b"));
    EXPECT_EQ(event.params, QStringList{QStringLiteral("hi")});
}

// ChannelQuit has a handler, unlike Ping above, and that handler must not replace the text "bye"
// with the rawText "other".
TEST_F(DispatchTest, EventWithoutMessageKeepsItsFields)
{
    IrcEvent event;
    event.type = T::ChannelQuit;
    event.nick = QStringLiteral("bob");
    event.text = QStringLiteral("bye");
    event.rawText = QStringLiteral("other");
    dispatchEvent(context, &event);
    EXPECT_EQ(event.nick, QStringLiteral("bob"));
    EXPECT_EQ(event.text, QStringLiteral("bye"));
}

TEST_F(DispatchTest, TooLongServerErrorShowsNothing)
{
    // Long enough for fillLineEvent to leave the text empty instead of cutting it short; the event
    // then shows nothing, like a server error without text.
    const QByteArray raw(4096, 'x');
    IrcEvent event;
    event.type = T::ServerError;
    fillLineEvent(event, IrcMessage{}, raw.constData(), EventTextDecoder(Utf8, 1252));
    dispatchEvent(context, &event);
    EXPECT_TRUE(event.text.isEmpty());
    EXPECT_TRUE(context.takeSystemLines().isEmpty());
}

} // namespace
} // namespace tavlo
