#pragma once

// A TestContext whose session is connected to a loopback peer, so a test reads the exact
// lines the code under test sends. No receive loop: sends go out directly.

#include "irc/irc_commands.h"
#include "presentation/test_context.h"
#include "support/loopback.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace tavlo::test {

using SentLines = std::vector<QByteArray>;

class ConnectedContext : public ::testing::Test {
protected:
    /// Registers as `nick`, which is also the settings' Nick.
    explicit ConnectedContext(QByteArray nick = "tom") : m_nick(std::move(nick)) {}

    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        context.settingsRecord.Nick = QString::fromUtf8(m_nick);
        ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.nick = m_nick;
        request.user = "u";
        request.fullName = "f";
        request.registrationNickPending = &context.settingsRecord.registrationNickPending;
        context.ircSession.setCodePage(65001);
        // The peer is accepted after connect() returns: it never answers the CAP LS.
        context.ircSession.setCapAnswerTimeout(50);
        ASSERT_EQ(context.ircSession.connect(request), ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), std::optional<QByteArray>("CAP LS 302"));
        ASSERT_EQ(peer->readLine(), std::optional<QByteArray>("NICK " + m_nick));
        ASSERT_EQ(peer->readLine(), std::optional<QByteArray>("USER u * 0 :f"));
        context.host.traced.clear();
    }

    void TearDown() override { context.ircSession.closeConnection(); }

    /// The lines sent since the last call: a marker goes after them, so that "nothing was
    /// sent" shows without waiting for a time-out.
    SentLines sentLines()
    {
        sendRaw(context.ircSession, "MARK");
        SentLines lines;
        for (;;) {
            const std::optional<QByteArray> line = peer->readLine();
            if (!line || *line == "MARK") {
                EXPECT_TRUE(line.has_value()) << "the marker never came";
                return lines;
            }
            lines.push_back(*line);
        }
    }

    /// Lines added to tabs since the last call, as "tab\tmarkup".
    QStringList takeShown()
    {
        QStringList shown = context.host.traced;
        context.host.traced.clear();
        return shown;
    }

    static QString in(const QString& tab, const QString& markup)
    {
        return tab + QLatin1Char('\t') + markup;
    }

    LoopbackServer server;
    TestContext context;
    std::unique_ptr<LoopbackPeer> peer;

private:
    QByteArray m_nick;
};

} // namespace tavlo::test

/// Sent lines print as text, control characters escaped.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"';
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20) {
            *out << "\\x" << std::hex << int(c) << std::dec;
        } else {
            *out << c;
        }
    }
    *out << '"';
}
