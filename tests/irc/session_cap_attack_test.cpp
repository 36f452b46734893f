// The registration's wait for the answer to CAP LS against a hostile loopback peer: one that
// is silent while the user gives up, one whose list never ends, CAP lines with huge tags and
// NUL bytes, and sts values naming no usable port. Each time registration goes on as before
// (or stops at once when the user closed), and nothing is upgraded to a port that is none.

#include "irc/irc_parser.h"
#include "session_rig.h"
#include "support/connect_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<QByteArray>;

const QByteArray Nick = "NICK tester";
const QByteArray User = "USER tuser * 0 :Test User";

class SessionCapAttack : public test::SessionRig {
protected:
    void SetUp() override
    {
        test::SessionRig::SetUp();
        session.setLineHandler(&parser);
    }

    /// Starts connect() on its own thread and accepts the peer; the peer has read the CAP LS.
    std::future<ConnectResult> startConnect()
    {
        auto result = std::async(std::launch::async, [this] {
            return session.connect(test::connectRequest("127.0.0.1", server.port()));
        });
        peer = server.accept();
        EXPECT_NE(peer, nullptr);
        if (peer) {
            EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        }
        return result;
    }

    /// The next `count` lines the peer receives ("-" for each that did not come in time).
    Lines nextLines(std::size_t count, int waitMs = 3000)
    {
        Lines out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(peer->readLine(waitMs).value_or("-"));
        }
        return out;
    }

    IrcParser parser{session};
};

TEST_F(SessionCapAttack, CloseDuringTheWaitEndsItAtOnce)
{
    session.setCapAnswerTimeout(60000);
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    session.closeConnection(); // Disconnect or Quit from the window's thread
    ASSERT_EQ(result.wait_for(3s), std::future_status::ready) << "the wait outlived the close";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(result.get(), ConnectResult::Failed);
    EXPECT_TRUE(peer->waitForClose());
    EXPECT_EQ(peer->readLine(100), std::nullopt) << "registered although closed";
}

TEST_F(SessionCapAttack, EndlessListRegistersAfterTheWait)
{
    session.setCapAnswerTimeout(500);
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (int n = 0; flooding.load(); ++n) {
            const QByteArray line = ":srv CAP * LS * :junk" + QByteArray::number(n) + " more" +
                                    QByteArray::number(n) + "=x\r\n";
            if (!peer->send(line, 1000)) {
                break;
            }
            if (n % 64 == 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    const Lines got = nextLines(2, 5000);
    flooding.store(false);
    flood.join();
    EXPECT_EQ(got, (Lines{Nick, User}));
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), ConnectResult::Connected);
}

TEST_F(SessionCapAttack, OddCapLinesAnswerLikeAnyOther)
{
    const QByteArray bigTags = "@" + QByteArray(8000, 'k') + "=v";
    struct Case {
        const char* name;
        QByteArray answer;
        Lines expected;
    };
    const Case cases[] = {
        {"8 KB of tags on the list",
         bigTags + " :srv CAP * LS :multi-prefix",
         {"CAP REQ :multi-prefix", Nick, User}},
        {"8 KB of tags on a continuation, then its end",
         bigTags + " :srv CAP * LS * :multi-prefix\r\n:srv CAP * LS :cap-notify",
         {"CAP REQ :multi-prefix cap-notify", Nick, User}},
        // The parser reads a line up to a NUL; the wait must read it the same way.
        {"a NUL inside the list",
         QByteArray(":srv CAP * LS :multi-prefix\0junk", 32),
         {"CAP REQ :multi-prefix", Nick, User}},
        {"a NUL after the list's last word",
         QByteArray(":srv CAP * LS * \0junk", 21),
         {"CAP END", Nick, User}},
        {"no list at all", ":srv CAP * LS", {"CAP END", Nick, User}},
        {"a CAP without subcommand", ":srv CAP *", {Nick, User}},
        {"junk bytes for caps", ":srv CAP * LS :\x01\x02 \xff\xfe =", {"CAP END", Nick, User}},
        {"an unasked grant first", ":srv CAP * ACK :echo-message", {Nick, User}},
        {"an answer over any length limit is dropped, the next line answers",
         ":srv CAP * LS :" + QByteArray(12000, 'x') + "\r\nPING :after",
         {"PONG after", Nick, User}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough that waiting for it shows as missing lines.
        session.setCapAnswerTimeout(20000);
        std::future<ConnectResult> result = startConnect();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(peer->send(c.answer + "\r\n"));
        EXPECT_EQ(nextLines(c.expected.size()), c.expected);
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(result.get(), ConnectResult::Connected);
        EXPECT_TRUE(session.enabledCaps().empty());
        session.closeConnection();
        EXPECT_TRUE(peer->waitForClose());
    }
}

TEST_F(SessionCapAttack, StsWithoutAUsablePortIsNotFollowed)
{
    const char* const values[] = {
        "sts=port=0",     "sts=port=99999",    "sts=port=junk", "sts=port=",     "sts=port=-6697",
        "sts=port=6697x", "sts=duration=3600", "sts",           "sts=,,,=,port", "sts=port=65536",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        session.setCapAnswerTimeout(20000);
        std::future<ConnectResult> result = startConnect();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(peer->send(":srv CAP * LS :multi-prefix " + QByteArray(value) + "\r\n"));
        EXPECT_EQ(nextLines(3), (Lines{"CAP REQ :multi-prefix", Nick, User}));
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(result.get(), ConnectResult::Connected);
        EXPECT_EQ(session.stsUpgradePort(), 0);
        session.closeConnection();
        EXPECT_TRUE(peer->waitForClose());
    }
}

TEST_F(SessionCapAttack, AListAfterTheWaitStillEndsTheNegotiation)
{
    // The list comes after registration went out in the clear, the server still holds the
    // registration until CAP END. (An sts port in it ends the plain connection instead: see
    // the cap change tests; a duration alone means nothing on a plain connection.)
    session.setCapAnswerTimeout(200);
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(nextLines(2), (Lines{Nick, User}));
    ASSERT_EQ(result.get(), ConnectResult::Connected);
    startLoop();
    ASSERT_TRUE(peer->send(":srv CAP * LS :multi-prefix sts=duration=60\r\n"));
    EXPECT_EQ(nextLines(1), (Lines{"CAP REQ :multi-prefix"}));
    ASSERT_TRUE(peer->send(":srv CAP tester ACK :multi-prefix\r\n"));
    EXPECT_EQ(nextLines(1), (Lines{"CAP END"}));
    EXPECT_EQ(session.stsUpgradePort(), 0);
}

} // namespace
} // namespace tavlo
