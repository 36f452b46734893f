// Received fields from a real server (ngircd, inspircd on 127.0.0.1): one raw client talks
// UTF-8, one CP1251, into a channel whose name is UTF-8, and a third reads what the server
// relays. Each field of each relayed line must read right for an entry on UTF-8 and for one
// on CP1251, and a line the server had to cut must still read as UTF-8.

#include "platform/codepage.h"
#include "support/inspircd_server.h"
#include "support/line_client.h"
#include "support/ngircd_server.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tavlo {
namespace {

using codepage::DecodedField;
using codepage::decodeField;
using test::TestIrcServer;

struct ServerKind {
    const char* name;
    std::function<std::unique_ptr<TestIrcServer>()> start;
};

void PrintTo(const ServerKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const ServerKind Kinds[] = {
    {"ngircd", [] { return std::make_unique<test::NgircdServer>(); }},
    {"inspircd", [] { return std::make_unique<test::InspircdServer>(); }},
};

/// The pieces of a relayed ":nick!user@host PRIVMSG target :text" line, as bytes.
struct Relayed {
    QByteArray nick;
    QByteArray target;
    QByteArray text;
};

Relayed split(const std::string& line)
{
    const QByteArray bytes = QByteArray::fromStdString(line);
    Relayed out;
    const qsizetype bang = bytes.indexOf('!');
    const qsizetype command = bytes.indexOf(" PRIVMSG ");
    const qsizetype colon = bytes.indexOf(" :", command);
    if (bytes.startsWith(':') && bang > 0 && command > bang && colon > command) {
        out.nick = bytes.mid(1, bang - 1);
        out.target = bytes.mid(command + 9, colon - command - 9);
        out.text = bytes.mid(colon + 2);
    }
    return out;
}

class CodepageServerTest : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        server = GetParam().start();
        ASSERT_TRUE(server->isRunning()) << server->log();
        const std::pair<test::LineClient*, const char*> clients[] = {
            {&reader, "reader"}, {&modern, "modern"}, {&old, "old"}};
        for (const auto& [client, nick] : clients) {
            ASSERT_TRUE(client->connectPlain(server->port()));
            ASSERT_TRUE(client->registerAs(nick)) << nick << "\n" << server->log();
        }
        for (test::LineClient* client : {&reader, &modern, &old}) {
            ASSERT_TRUE(client->send("JOIN " + channel));
            ASSERT_TRUE(client->waitFor(" 366 ").has_value()) << server->log();
        }
    }

    /// The next PRIVMSG the reader gets from `nick`.
    Relayed nextFrom(const std::string& nick)
    {
        const auto line = reader.waitFor("^:" + nick + "!.* PRIVMSG ");
        EXPECT_TRUE(line.has_value()) << server->log();
        return line ? split(*line) : Relayed{};
    }

    std::unique_ptr<TestIrcServer> server;
    test::LineClient reader;
    test::LineClient modern; ///< sends UTF-8
    test::LineClient old;    ///< sends CP1251
    /// "#чат" in UTF-8: both clients name it in these bytes.
    const std::string channel = "#\xd1\x87\xd0\xb0\xd1\x82";
};

TEST_P(CodepageServerTest, Utf8AndCp1251InOneChannelBothReadRight)
{
    const QString utf8Text = QStringLiteral("Привет, это UTF-8 ✓");
    const QString oldText = QStringLiteral("А это CP1251, «ёлки»");
    ASSERT_TRUE(modern.send("PRIVMSG " + channel + " :" + utf8Text.toStdString()));
    const Relayed fromModern = nextFrom("modern");
    ASSERT_TRUE(
        old.send("PRIVMSG " + channel + " :" + codepage::fromWide(oldText, 1251).toStdString()));
    const Relayed fromOld = nextFrom("old");

    struct Entry {
        std::uint32_t codePage;
        std::uint32_t fallback;
    };
    for (const Entry entry : {Entry{codepage::Utf8, 1251}, Entry{1251, 1252}}) {
        SCOPED_TRACE(entry.codePage);
        for (const Relayed& line : {fromModern, fromOld}) {
            const DecodedField target = decodeField(line.target, entry.codePage, entry.fallback);
            EXPECT_EQ(target.text, QStringLiteral("#чат"));
            EXPECT_FALSE(target.fellBack);
        }
        const DecodedField modernText =
            decodeField(fromModern.text, entry.codePage, entry.fallback);
        EXPECT_EQ(modernText.text, utf8Text);
        EXPECT_FALSE(modernText.fellBack);
        const DecodedField oldField = decodeField(fromOld.text, entry.codePage, entry.fallback);
        EXPECT_EQ(oldField.text, oldText);
        EXPECT_TRUE(oldField.fellBack);
    }
}

TEST_P(CodepageServerTest, ALineTheServerCutStillReadsAsUtf8)
{
    // Short enough to be taken, too long to be relayed whole once the prefix is in front.
    QString text;
    while (text.toUtf8().size() < 460) {
        text += QStringLiteral("ж");
    }
    text += QStringLiteral("🎉🎉🎉🎉🎉🎉🎉");
    const std::string line = "PRIVMSG " + channel + " :" + text.toStdString();
    ASSERT_LE(line.size(), 510u);
    ASSERT_TRUE(modern.send(line));
    const Relayed relayed = nextFrom("modern");
    ASSERT_LT(relayed.text.size(), text.toUtf8().size()) << "the server relayed it whole";

    // ngircd puts its marker after the cut, inspircd cuts silently: either way the line
    // reads as UTF-8, the sent text up to the cut character, the marker kept.
    const DecodedField field = decodeField(relayed.text, 1251, 1251);
    EXPECT_FALSE(field.fellBack) << relayed.text.toHex().constData();
    QString shown = field.text;
    if (shown.endsWith(u"[CUT]")) {
        shown.chop(5);
    }
    EXPECT_TRUE(text.startsWith(shown)) << shown.toStdString();
    EXPECT_GE(shown.size(), 230) << "all of the Cyrillic part";
}

INSTANTIATE_TEST_SUITE_P(Servers, CodepageServerTest, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavlo
