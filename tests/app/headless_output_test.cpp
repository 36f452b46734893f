// The headless tool's printed lines, byte for byte, and how they are gathered and written.

#include "app/headless_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <iterator>
#include <random>
#include <string>

namespace tavlo {
namespace {

// Checks the exact bytes printed for IRC events and the way EventPrinter holds and writes them.
// The formatting tests pass an event through lineOf, which appends it after a prefix and returns
// the rest; a table fixes the known forms, and random texts are compared with a second, simpler
// conversion. The printer tests write into a pipe and drain it between calls, which tells lines
// still held from lines already written. The printer uses the pipe's write end without owning it,
// so it has to be destroyed before the PipeReader.
QByteArray lineOf(const IrcEvent& event)
{
    QByteArray out = "before\n";
    appendEventLine(out, event);
    EXPECT_TRUE(out.startsWith("before\n")) << "appends, keeping what was there";
    // Seven is the length of "before\n", six letters and the newline.
    return out.sliced(7);
}

// The host is filled in although no expected line contains it, so printing it by mistake would
// break the comparisons.
IrcEvent message(const QString& text)
{
    IrcEvent event;
    event.type = IrcEventType::PrivateMessage;
    event.nick = QStringLiteral("bob");
    event.user = QStringLiteral("~b");
    event.host = QStringLiteral("host.invalid");
    event.target = QStringLiteral("#c");
    event.text = text;
    return event;
}

TEST(HeadlessOutput, FieldsEscapesAndEncoding)
{
    // Together the two units encode U+1F600, which takes the four UTF-8 bytes F0 9F 98 80; apart,
    // each is invalid and becomes EF BF BD.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    struct Case {
        const char* name;
        QString text;
        QByteArray line;
    };
    // Raw strings keep backslashes as they are, so the real newline follows as an ordinary
    // literal. Some byte strings are split before a letter such as "e" or "b", because a hex
    // escape would otherwise swallow it as a further digit.
    const Case cases[] = {
        {"plain", QStringLiteral(":hello there"),
         R"(2 PrivateMessage nick="bob" user="~b" target="#c" text=":hello there")"
         "\n"},
        {"quote and backslash", QStringLiteral(":say \"hi\" \\o/"),
         R"(2 PrivateMessage nick="bob" user="~b" target="#c" text=":say \"hi\" \\o/")"
         "\n"},
        {"control characters as \\xNN, upper case",
         QStringLiteral(":\x01") + QStringLiteral("ACTION\x01 a\tb\x1f") + QChar(0) +
             QStringLiteral("\r\n"),
         R"(2 PrivateMessage nick="bob" user="~b" target="#c" text=":\x01ACTION\x01 a\x09b\x1F\x00\x0D\x0A")"
         "\n"},
        {"non-ASCII in UTF-8, escapes beside it", QStringLiteral(":grüße \"дом\" 東京\x02"),
         "2 PrivateMessage nick=\"bob\" user=\"~b\" target=\"#c\" "
         "text=\":gr\xC3\xBC\xC3\x9F"
         "e \\\"\xD0\xB4\xD0\xBE\xD0\xBC\\\" \xE6\x9D\xB1\xE4\xBA\xAC\\x02\"\n"},
        {"a surrogate pair is one character", QString(QStringLiteral(":")) + high + low,
         "2 PrivateMessage nick=\"bob\" user=\"~b\" target=\"#c\" text=\":\xF0\x9F\x98\x80\"\n"},
        {"a lone surrogate becomes U+FFFD, before a quote as before an escape",
         QString(QStringLiteral(":a")) + high + QStringLiteral("\x01") + low,
         "2 PrivateMessage nick=\"bob\" user=\"~b\" target=\"#c\" "
         "text=\":a\xEF\xBF\xBD\\x01\xEF\xBF\xBD\"\n"},
        {"a pair the wrong way round, a high surrogate last",
         QString(QStringLiteral(":")) + low + high + QStringLiteral("b") + high,
         "2 PrivateMessage nick=\"bob\" user=\"~b\" target=\"#c\" "
         "text=\":\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\"\n"},
        {"every character escaped: the line's longest form", QString(300, QChar(0x1F)),
         "2 PrivateMessage nick=\"bob\" user=\"~b\" target=\"#c\" text=\"" +
             QByteArray("\\x1F").repeated(300) + "\"\n"},
        {"an empty text is left out", QString(),
         R"(2 PrivateMessage nick="bob" user="~b" target="#c")"
         "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineOf(message(c.text)), c.line);
    }
}

/// What the tool printed before its lines were written straight into the output: the text
/// escaped as UTF-16, then converted as a whole by Qt.
QByteArray escapedThenConverted(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (c.unicode() < 0x20) {
            // Padding comes before the upper-casing, and the "\\x" prefix stays outside it: 0x01
            // gives "1", then "01", and 0x1F gives "1f", then "1F".
            escaped +=
                QStringLiteral("\\x") +
                QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            escaped += c;
        }
    }
    // toLocal8Bit follows the locale, so the comparison holds where the local encoding is UTF-8,
    // as the expected bytes of the table are.
    return QStringLiteral("2 PrivateMessage text=\"%1\"\n").arg(escaped).toLocal8Bit();
}

TEST(HeadlessOutput, AnyTextComesOutAsQtConvertsTheEscapedText)
{
    // Units drawn mostly from the ranges where the encoding changes: controls, the escaped
    // ASCII, two- and three-byte characters, both halves of surrogate pairs.
    static constexpr char16_t Interesting[] = {
        0x00,  0x01,   0x1F,   0x20,   u'"',   u'\\',  0x7E,   0x7F,   0x80,   0x7FF,
        0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
    // The fixed seed repeats the same texts on each run, so a reported round number can be
    // reproduced.
    std::mt19937 random(23);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Lengths run from 0 to 11, so the empty text turns up as well.
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i) {
            const char16_t unit = random() % 2 ? Interesting[random() % std::size(Interesting)]
                                               : char16_t(random() % 0x10000);
            text += QChar(unit);
        }
        IrcEvent event;
        event.type = IrcEventType::PrivateMessage;
        event.text = text;
        // An empty text has no field at all, while the reference function would print text="", so
        // that case is written out by hand.
        const QByteArray expected =
            text.isEmpty() ? QByteArray("2 PrivateMessage\n") : escapedThenConverted(text);
        ASSERT_EQ(lineOf(event), expected) << "round " << round;
    }
}

TEST(HeadlessOutput, TextsOfEventsWithoutALine)
{
    IrcEvent status;
    status.type = IrcEventType::StatusText;
    status.rawText = QStringLiteral("* raw \"status\"");
    EXPECT_EQ(lineOf(status), QByteArray(R"(35 StatusText raw="* raw \"status\"")"
                                         "\n"));

    // The worker's announcement of an attempt, worded as the window words it.
    IrcEvent attempt;
    // With neither text nor raw text set, the wording has to be built from the host.
    attempt.type = IrcEventType::StatusText;
    attempt.host = QStringLiteral("127.0.0.1");
    EXPECT_EQ(lineOf(attempt), QByteArray(R"(35 StatusText text="* Connecting to 127.0.0.1 ...")"
                                          "\n"));

    // The raw text shows only for the events whose handler shows it.
    IrcEvent joined = message(QStringLiteral(":#c"));
    joined.type = IrcEventType::Join;
    // A cleared target drops its field from the line, just as an empty text does.
    joined.target.clear();
    joined.rawText = QStringLiteral("not shown");
    EXPECT_EQ(lineOf(joined), QByteArray(R"(0 Join nick="bob" user="~b" text=":#c")"
                                         "\n"));

    IrcEvent caps;
    caps.type = IrcEventType::CapsInUse;
    // The list becomes one field, its entries joined by a space.
    caps.params = QStringList{QStringLiteral("multi-prefix"), QStringLiteral("sasl")};
    EXPECT_EQ(lineOf(caps), QByteArray(R"(42 CapsInUse params="multi-prefix sasl")"
                                       "\n"));
}

/// The read end of a pipe the printer writes to, not blocking.
class PipeReader {
public:
    PipeReader()
    {
        // Writer and reader share one thread. The read end is non-blocking so that take() returns
        // when the pipe is empty, and the enlarged capacity lets a whole batch be written before
        // anybody reads it.
        EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0);
        ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(m_fds[0], F_SETPIPE_SZ, 1 << 20);
    }
    ~PipeReader()
    {
        closeReadEnd();
        ::close(m_fds[1]);
    }
    int writeEnd() const { return m_fds[1]; }
    void closeReadEnd()
    {
        if (m_fds[0] >= 0) {
            ::close(m_fds[0]);
            // The mark keeps the destructor from closing the descriptor a second time after a test
            // has closed it.
            m_fds[0] = -1;
        }
    }
    /// Everything written so far.
    std::string take()
    {
        std::string out;
        char buffer[65536];
        // The loop ends on 0, when the write end is closed, and on -1, which an empty non-blocking
        // pipe returns.
        for (ssize_t n; (n = ::read(m_fds[0], buffer, sizeof buffer)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int m_fds[2] = {-1, -1};
};

TEST(HeadlessOutput, LinesWaitForTheFlushOrTheSizeLimit)
{
    PipeReader pipe;
    const IrcEvent event = message(QStringLiteral(":a line of chatter"));
    const std::string line =
        R"(2 PrivateMessage nick="bob" user="~b" target="#c" text=":a line of chatter")"
        "\n";
    {
        // The inner block lets the last check see what the printer's destructor writes.
        EventPrinter printer(pipe.writeEnd());
        printer.print(event);
        printer.print(event);
        EXPECT_EQ(pipe.take(), "") << "held until the batch ends";
        EXPECT_TRUE(printer.flush());
        EXPECT_EQ(pipe.take(), line + line);
        EXPECT_TRUE(printer.flush()) << "nothing held: nothing to write";
        EXPECT_EQ(pipe.take(), "");

        // A long batch goes out as it passes the limit, whole lines only.
        const qsizetype count = EventPrinter::FlushBytes / qsizetype(line.size()) + 1;
        // The count is the limit divided by the line length, plus one. With a limit of 1000 and
        // lines of 80 bytes that is 13 lines: 12 make 960 and stay held, the 13th makes 1040 and
        // sends all of them.
        for (qsizetype i = 0; i < count; ++i) {
            printer.print(event);
        }
        const std::string early = pipe.take();
        EXPECT_EQ(early.size(), std::size_t(count) * line.size());
        // One more line starts a new batch, which stays held until the printer is destroyed.
        printer.print(event);
        EXPECT_EQ(pipe.take(), "");
    }
    EXPECT_EQ(pipe.take(), line) << "the last lines are written when the printer goes";
}

TEST(HeadlessOutput, AReaderThatWentAwayFailsTheFlush)
{
    // As in the tool, a closed pipe is an error, not a signal.
    struct sigaction ignore {};
    struct sigaction before {};
    // The signal's disposition belongs to the whole process, so the earlier one is saved here and
    // put back at the end of the test.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    PipeReader pipe;
    // With no read end left, a write fails with EPIPE, which the flush has to report as false.
    pipe.closeReadEnd();
    EventPrinter printer(pipe.writeEnd());
    printer.print(message(QStringLiteral(":lost")));
    EXPECT_FALSE(printer.flush());
    EXPECT_TRUE(printer.flush()) << "the failed lines are not kept for another try";
    ::sigaction(SIGPIPE, &before, nullptr);
}

} // namespace
} // namespace tavlo
