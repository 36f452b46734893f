/*
 * Checks that traffic totals and the connection settings handover survive restarts and concurrent
 * use. The totals tests save through one RegistryKey and read back through another on the same
 * path, so the values have to pass through the file. The slot tests fill every field from one
 * number, which lets a reader on another thread tell a whole copy from a mix of two. Both threaded
 * tests join their thread before checking the result.
 */
#include "settings/connection_settings.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "settings/traffic_store.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <atomic>
#include <thread>

namespace tavlo {
namespace {

// Gives only a path: the file itself is not created here, so a test starts without stored values.
QString freshFile()
{
    return test::makeTempDir(QStringLiteral("traffic")) + QStringLiteral("/Tavlo.conf");
}

TEST(TrafficStore, MissingTotalsReadAsZeroAndAreCreated)
{
    const QString path = freshFile();
    {
        // The inner scope destroys the key before QSettings opens the file, so the check sees what
        // loading left behind, not the key's own state.
        RegistryKey key(path);
        const TrafficTotals totals = loadTrafficTotals(key);
        EXPECT_EQ(totals.sent, 0u);
        EXPECT_EQ(totals.received, 0u);
    }
    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("send")).toString(), QStringLiteral("0"));
    EXPECT_EQ(file.value(QStringLiteral("recv")).toString(), QStringLiteral("0"));
}

TEST(TrafficStore, TotalsSurviveARestart)
{
    const QString path = freshFile();
    {
        RegistryKey key(path);
        // 0xFFFFFFFF is the largest 32-bit total; a round trip through a signed number would not
        // give it back.
        ASSERT_TRUE(saveTrafficTotals(key, {0xFFFFFFFFu, 1024}));
    }
    RegistryKey key(path);
    const TrafficTotals totals = loadTrafficTotals(key);
    EXPECT_EQ(totals.sent, 0xFFFFFFFFu);
    EXPECT_EQ(totals.received, 1024u);
}

TEST(TrafficStore, DefaultFileIsTheSettingsFile)
{
    // The overload without a key and a default-constructed RegistryKey have to agree on the file,
    // so one writes and the other reads.
    ASSERT_TRUE(saveTrafficTotals({5, 6}));
    RegistryKey key;
    EXPECT_EQ(key.readDword(SentTotalValue, 0), 5u);
    EXPECT_EQ(key.readDword(ReceivedTotalValue, 0), 6u);
    const TrafficTotals totals = loadTrafficTotals();
    EXPECT_EQ(totals.sent, 5u);
    EXPECT_EQ(totals.received, 6u);
}

TEST(TrafficStore, WorkerSavingTotalsWhileTheSettingsAreSavedLosesNothing)
{
    const QString path = freshFile();
    std::thread worker([&] {
        for (std::uint32_t i = 1; i <= 50; ++i) {
            // A new key on each pass makes the worker open the same file again and again while the
            // main thread does so too.
            RegistryKey key(path);
            saveTrafficTotals(key, {i, i * 2});
        }
    });
    for (int i = 0; i < 20; ++i) {
        RegistryKey key(path);
        key.writeString(u"Nick", QStringLiteral("nick%1").arg(i));
        key.sync();
    }
    worker.join();
    RegistryKey key(path);
    // The last passes decide the result: i = 19 leaves "nick19", and i = 50 in the worker leaves
    // 50 and 100. An older value means one writer put back what it had read earlier.
    EXPECT_EQ(key.readString(u"Nick", QString()), QStringLiteral("nick19"));
    const TrafficTotals totals = loadTrafficTotals(key);
    EXPECT_EQ(totals.sent, 50u);
    EXPECT_EQ(totals.received, 100u);
}

// Derives each field from `n`: sample(3) has host "host3", port 3, both flags true and identPort
// 4, while sample(4) differs in every one of them.
ConnectionSettings sample(int n)
{
    ConnectionSettings c;
    const QString tag = QString::number(n);
    c.host = QStringLiteral("host") + tag;
    c.port = static_cast<std::uint16_t>(n);
    c.password = QStringLiteral("pw") + tag;
    c.codePage = static_cast<std::uint32_t>(n);
    c.tls = n % 2 == 1;
    c.nick = QStringLiteral("nick") + tag;
    c.user = QStringLiteral("user") + tag;
    c.fullName = QStringLiteral("full") + tag;
    c.identEnabled = n % 2 == 1;
    c.identUserId = QStringLiteral("id") + tag;
    c.identSystem = QStringLiteral("sys") + tag;
    c.identPort = static_cast<std::uint16_t>(n + 1);
    return c;
}

/// True when every field of `c` comes from the same sample().
bool consistent(const ConnectionSettings& c)
{
    // sample() stores `n` in the port, so the port tells which sample the other fields must match.
    // This needs `n` to fit 16 bits.
    const int n = c.port;
    const ConnectionSettings e = sample(n);
    return c.host == e.host && c.password == e.password && c.codePage == e.codePage &&
           c.tls == e.tls && c.nick == e.nick && c.user == e.user && c.fullName == e.fullName &&
           c.identEnabled == e.identEnabled && c.identUserId == e.identUserId &&
           c.identSystem == e.identSystem && c.identPort == e.identPort;
}

TEST(ConnectionSettingsSlot, HoldsTheLatestCopyForEveryTake)
{
    ConnectionSettingsSlot slot;
    EXPECT_FALSE(slot.hasValue());
    EXPECT_TRUE(slot.take().host.isEmpty());
    slot.store(sample(1));
    slot.store(sample(2));
    EXPECT_TRUE(slot.hasValue());
    EXPECT_EQ(slot.take().host, QStringLiteral("host2"));
    EXPECT_EQ(slot.take().host, QStringLiteral("host2")) << "a retry takes the same copy";
}

TEST(ConnectionSettingsSlot, ReaderNeverSeesAHalfWrittenCopy)
{
    ConnectionSettingsSlot slot;
    // Stored before the reader starts: an empty slot gives an empty host, not "host0", and would
    // count as torn.
    slot.store(sample(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (!consistent(slot.take())) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // Neighbouring values differ in every field, so a mix of two copies shows; the modulo
        // keeps `n` within the port's range.
        slot.store(sample(i % 1000));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace tavlo
