// One session against each real server the tests can start, ngircd and inspircd, with other
// users played by raw clients: what the servers announce (005), what they send for halfops and
// single mode changes, and the own nick after a refused one. The users list must follow each.
// What a server announced holds for its connection only (a scripted server on loopback).

#include "support/inspircd_server.h"
#include "support/line_client.h"
#include "support/loopback.h"
#include "support/ngircd_server.h"
#include "worker_rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LineClient;
using test::SeenEvent;
using test::TestIrcServer;
using test::WorkerRig;

struct ServerKind {
    const char* name;
    std::function<std::unique_ptr<TestIrcServer>()> start;
};

void PrintTo(const ServerKind& kind, std::ostream* out)
{
    *out << kind.name;
}

std::string kindName(const ::testing::TestParamInfo<ServerKind>& info)
{
    return info.param.name;
}

const ServerKind Kinds[] = {
    {"ngircd", [] { return std::make_unique<test::NgircdServer>(); }},
    {"inspircd", [] { return std::make_unique<test::InspircdServer>(); }},
};

/// The members of `channel` with their "@" or "+", sorted (servers list names in their order).
QStringList membersOf(WorkerRig& rig, const char* channel)
{
    QStringList out;
    rig.parser.members().membersOfChannel(channel, 0, true, out);
    out.sort();
    return out;
}

/// Returns once every line the server sent before our PING has been parsed and the
/// membership table updated (a quit's row goes only after its event was handled).
void sync(WorkerRig& rig)
{
    const std::size_t from = rig.seen().size();
    const std::string token = "sync" + std::to_string(from); // one more event each time
    rig.session.sendCommand("PING :%s", {QByteArrayView(token)});
    ASSERT_GE(rig.waitFor(
                  [&](const SeenEvent& e) {
                      return e.type == IrcEventType::Pong &&
                             e.text.contains(QString::fromStdString(token));
                  },
                  from),
              0);
}

/// Joins `channel` and returns once its names reply has been read.
void sendJoinAndWait(WorkerRig& rig, const char* channel)
{
    const std::size_t from = rig.seen().size();
    rig.session.sendCommand("JOIN %s", {channel});
    ASSERT_GE(rig.waitFor(
                  [&](const SeenEvent& e) {
                      return e.type == IrcEventType::NamesEnd &&
                             e.text.contains(QString::fromLatin1(channel));
                  },
                  from),
              0);
}

class RealServer : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        server_ = GetParam().start();
        ASSERT_TRUE(server_->isRunning()) << server_->log();
    }

    /// Raw clients registered as `nicks` (at once: a server may finish registrations only
    /// once a second) that joined `channel` one after the other, in that order.
    std::vector<std::unique_ptr<LineClient>> joined(const std::vector<std::string>& nicks,
                                                    const std::string& channel)
    {
        std::vector<std::unique_ptr<LineClient>> clients;
        for (const std::string& nick : nicks) {
            clients.push_back(std::make_unique<LineClient>());
            EXPECT_TRUE(clients.back()->connectPlain(server_->port()));
            EXPECT_TRUE(clients.back()->send("NICK " + nick));
            EXPECT_TRUE(clients.back()->send("USER " + nick + " 0 * :Raw test client"));
        }
        for (std::size_t i = 0; i < nicks.size(); ++i) {
            LineClient& client = *clients[i];
            EXPECT_TRUE(client.waitFor(" 001 ").has_value()) << nicks[i];
            EXPECT_TRUE(client.send("JOIN " + channel));
            EXPECT_TRUE(client.waitFor(" 366 " + nicks[i] + ' ' + channel).has_value());
        }
        return clients;
    }

    /// The text of a status-text event the parser made (the handler converts its raw bytes).
    static QString statusText(const SeenEvent& e) { return e.raw; }

    /// Sends a line as `client` and waits until the rig saw the mode change it makes.
    void modeBy(LineClient& client, WorkerRig& rig, const std::string& line)
    {
        const std::size_t from = rig.seen().size();
        ASSERT_TRUE(client.send(line));
        ASSERT_GE(rig.waitForType(IrcEventType::Mode, from), 0);
        sync(rig);
    }

    std::unique_ptr<TestIrcServer> server_;
};

TEST_P(RealServer, AnnouncementsAndRepliesNobodyClaimsAreShownWhole)
{
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server_->port()));
    ASSERT_GE(rig.waitForType(IrcEventType::MotdEnd), 0);
    EXPECT_EQ(rig.session.ownNick(), QByteArray("tavlo"));

    const QString serverName = QString::fromLatin1(server_->serverName());
    bool sawPrefix = false;
    bool sawVersion = false;
    for (const SeenEvent& e : rig.seen()) {
        if (e.type != IrcEventType::StatusText) {
            continue;
        }
        const QString text = statusText(e);
        // 005: its tokens and its trailing text, without the target nick or a ":".
        if (text.contains(QStringLiteral("PREFIX=("))) {
            sawPrefix = true;
            EXPECT_TRUE(text.endsWith(QStringLiteral(" this server"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral(" :"))) << text.toStdString();
            EXPECT_FALSE(text.startsWith(QStringLiteral("tavlo "))) << text.toStdString();
        }
        // 004 has no trailing text on ngircd: it used to show nothing at all.
        if (text.startsWith(serverName + QLatin1Char(' '))) {
            sawVersion = true;
        }
    }
    EXPECT_TRUE(sawPrefix);
    EXPECT_TRUE(sawVersion);

    // 324 (ngircd sends it without a ":") and 333 as the channel's modes and topic setter.
    sendJoinAndWait(rig, "#shown");
    std::size_t from = rig.seen().size();
    rig.session.sendCommand("MODE %s", {"#shown"});
    EXPECT_GE(rig.waitFor(
                  [](const SeenEvent& e) {
                      return e.type == IrcEventType::StatusText &&
                             statusText(e).startsWith(QStringLiteral("#shown +"));
                  },
                  from),
              0);
    from = rig.seen().size();
    rig.session.sendCommand("TOPIC #shown :%s", {"a topic"});
    rig.session.sendCommand("TOPIC %s", {"#shown"});
    EXPECT_GE(rig.waitFor(
                  [](const SeenEvent& e) {
                      return e.type == IrcEventType::StatusText &&
                             statusText(e).startsWith(QStringLiteral("#shown tavlo"));
                  },
                  from),
              0);
}

TEST_P(RealServer, HalfopsAndSingleModeChangesKeepTheUsersListRight)
{
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server_->port()));
    // alice made the channel: its operator.
    const auto others = joined({"alice", "bob", "carol"}, "#h");
    LineClient& alice = *others[0];
    LineClient& bob = *others[1];
    ASSERT_TRUE(alice.send("MODE #h +h bob"));
    ASSERT_TRUE(alice.waitFor("MODE #h \\+h :?bob").has_value());
    ASSERT_GE(rig.waitForType(IrcEventType::Welcome), 0);
    sendJoinAndWait(rig, "#h");
    // The names reply lists "%bob": the "%" the server announced is no part of his nick.
    EXPECT_EQ(membersOf(rig, "#h"), (QStringList{"@alice", "bob", "carol", "tavlo"}));

    // A halfop and an op in one change (inspircd: "+ho carol :carol").
    modeBy(alice, rig, "MODE #h +ho carol carol");
    EXPECT_EQ(membersOf(rig, "#h"), (QStringList{"@alice", "@carol", "bob", "tavlo"}));
    // Single changes (inspircd: "+v :bob", "-o :carol").
    modeBy(alice, rig, "MODE #h +v bob");
    modeBy(alice, rig, "MODE #h -o carol");
    EXPECT_EQ(membersOf(rig, "#h"), (QStringList{"+bob", "@alice", "carol", "tavlo"}));
    modeBy(alice, rig, "MODE #h +o tavlo");
    EXPECT_EQ(membersOf(rig, "#h"), (QStringList{"+bob", "@alice", "@tavlo", "carol"}));

    // bob, listed as "%bob", quits: his row goes and the channel hears of it.
    const std::size_t from = rig.seen().size();
    ASSERT_TRUE(bob.send("QUIT :gone"));
    const int quit = rig.waitForType(IrcEventType::ChannelQuit, from);
    ASSERT_GE(quit, 0);
    EXPECT_EQ(rig.at(quit).nick, QStringLiteral("bob"));
    EXPECT_EQ(rig.at(quit).target, QStringLiteral("#h"));
    sync(rig);
    EXPECT_EQ(membersOf(rig, "#h"), (QStringList{"@alice", "@tavlo", "carol"}));
}

TEST_P(RealServer, TheOwnNickIsTheOneTheWelcomeGave)
{
    LineClient holder; // really has the nick the client asks for first
    ASSERT_TRUE(holder.connectPlain(server_->port()));
    ASSERT_TRUE(holder.registerAs("tavlo"));

    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server_->port()));
    const int inUse = rig.waitForType(IrcEventType::NickInUse);
    ASSERT_GE(inUse, 0);
    // The alternate nick as a bare NICK line: nothing but the welcome tells the engine.
    rig.session.sendCommand("NICK %s", {"tavlo2"});
    ASSERT_GE(rig.waitForType(IrcEventType::Welcome, static_cast<std::size_t>(inUse)), 0);
    EXPECT_EQ(rig.session.ownNick(), QByteArray("tavlo2"));

    sendJoinAndWait(rig, "#t");
    ASSERT_TRUE(holder.send("JOIN #t"));
    const auto carol = std::move(joined({"carol"}, "#t").front());
    sync(rig);
    EXPECT_EQ(membersOf(rig, "#t"), (QStringList{"@tavlo2", "carol", "tavlo"}));

    // The other "tavlo" leaves: another member's PART, not the user's own.
    std::size_t from = rig.seen().size();
    ASSERT_TRUE(holder.send("PART #t :later"));
    ASSERT_GE(rig.waitForType(IrcEventType::Part, from), 0);
    sync(rig);
    EXPECT_EQ(membersOf(rig, "#t"), (QStringList{"@tavlo2", "carol"}));

    from = rig.seen().size();
    ASSERT_TRUE(carol->send("QUIT :bye"));
    const int quit = rig.waitForType(IrcEventType::ChannelQuit, from);
    ASSERT_GE(quit, 0);
    EXPECT_EQ(rig.at(quit).target, QStringLiteral("#t"));
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServer, ::testing::ValuesIn(Kinds), kindName);

TEST(NgircdLocalChannel, AnAmpersandChannelIsTracked)
{
    test::NgircdServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server.port()));
    ASSERT_GE(rig.waitForType(IrcEventType::Welcome), 0);
    sendJoinAndWait(rig, "&loc");
    EXPECT_EQ(membersOf(rig, "&loc"), QStringList{"@tavlo"});

    LineClient bob;
    ASSERT_TRUE(bob.connectPlain(server.port()));
    ASSERT_TRUE(bob.registerAs("bob"));
    std::size_t from = rig.seen().size();
    ASSERT_TRUE(bob.send("JOIN &loc"));
    ASSERT_GE(rig.waitForType(IrcEventType::Join, from), 0);
    from = rig.seen().size();
    rig.session.sendCommand("MODE &loc +v %s", {"bob"});
    ASSERT_GE(rig.waitForType(IrcEventType::Mode, from), 0);
    sync(rig);
    EXPECT_EQ(membersOf(rig, "&loc"), (QStringList{"+bob", "@tavlo"}));

    from = rig.seen().size();
    ASSERT_TRUE(bob.send("QUIT :gone"));
    const int quit = rig.waitForType(IrcEventType::ChannelQuit, from);
    ASSERT_GE(quit, 0);
    EXPECT_EQ(rig.at(quit).target, QStringLiteral("&loc"));
    sync(rig);
    EXPECT_EQ(membersOf(rig, "&loc"), QStringList{"@tavlo"});
}

TEST(ServerAnnouncements, HoldForOneConnectionOnly)
{
    // The first server has "!" channels and no voice; the next one announces nothing, so
    // the defaults hold again for it.
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server.port()));
    {
        const auto first = server.accept();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->send(":s 001 tavlo :Welcome\r\n"
                                ":s 005 tavlo PREFIX=(o)@ CHANTYPES=! :are supported\r\n"
                                ":s 353 tavlo = !c :@tavlo +v\r\n"
                                ":s 366 tavlo !c :End\r\n"));
        ASSERT_GE(rig.waitForType(IrcEventType::NamesEnd), 0);
        EXPECT_EQ(membersOf(rig, "!c"), (QStringList{"+v", "@tavlo"}));
        first->close();
        ASSERT_GE(rig.waitForType(IrcEventType::ConnectionLost), 0);
    }
    const std::size_t from = rig.seen().size();
    rig.connect(WorkerRig::settingsFor(server.port()));
    const auto second = server.accept();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->send(":s 001 tavlo :Welcome\r\n"
                             ":s 353 tavlo = #c :@tavlo +v\r\n"
                             ":s 366 tavlo #c :End\r\n"));
    ASSERT_GE(rig.waitForType(IrcEventType::NamesEnd, from), 0);
    EXPECT_EQ(membersOf(rig, "#c"), (QStringList{"+v", "@tavlo"}));
    EXPECT_TRUE(membersOf(rig, "!c").isEmpty());
}

} // namespace
} // namespace tavlo
