#pragma once

// The whole client in this process against a scripted loopback server, on the offscreen
// platform: the settings name the server, the App writes its trace file, and each test plays
// the server's side on `peer`. Header only: each test program links the client itself.

#include "app/app.h"
#include "settings/settings.h"
#include "support/loopback.h"
#include "support/loopback_settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavlo::test {

class LoopbackClientTest : public ::testing::Test {
protected:
    static constexpr int WaitMs = 15000;

    /// Saves settings naming the loopback server with `nick` (then `adjust`ed) and starts the
    /// client, not yet connected.
    void startClient(const QString& nick, const std::function<void(Settings&)>& adjust = {},
                     int reconnectDelayMs = 0)
    {
        ASSERT_TRUE(server.isListening());
        Settings settings;
        useLoopbackServer(settings, server.port(), nick);
        if (adjust) {
            adjust(settings);
        }
        ASSERT_TRUE(saveSettings(settings));
        trace = makeTempDir(QStringLiteral("client")) + QStringLiteral("/trace.txt");
        app = std::make_unique<App>(AppOptions{trace, nullptr, reconnectDelayMs});
        ASSERT_TRUE(app->start());
    }

    /// Takes the client's next connection (it answers the CAP LS with 421, as an old
    /// server) and reads it up to its USER line.
    void acceptRegistration()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return (peer = server.accept(10)) != nullptr; }, WaitMs));
        ASSERT_TRUE(peer->answerCapList());
        ASSERT_TRUE(waitForLine("USER ").has_value());
    }

    /// Reads what the client sends, the event loop running, until a line starts with
    /// `start`; the lines before it are kept in `skipped`.
    std::optional<QByteArray> waitForLine(const QByteArray& start)
    {
        std::optional<QByteArray> found;
        QTest::qWaitFor(
            [&] {
                while (const std::optional<QByteArray> line = peer->readLine(5)) {
                    if (line->startsWith(start)) {
                        found = line;
                        return true;
                    }
                    skipped.push_back(*line);
                }
                return false;
            },
            WaitMs);
        return found;
    }

    /// What the trace file holds now.
    QString traced() const
    {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void TearDown() override
    {
        if (app) {
            app->shutdown();
        }
    }

    LoopbackServer server;
    QString trace;
    std::unique_ptr<App> app;
    std::unique_ptr<LoopbackPeer> peer;
    std::vector<QByteArray> skipped;
};

} // namespace tavlo::test
